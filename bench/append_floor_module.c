// A module of nothing, for the append floor to load at its start.

void append_floor_module_entry(void) {}
