/*
 * Answers a program's requests for files, ports, keys, clock and console from memory, and lets a
 * test arrange their failures. A typical request finds its handle, records itself through note(),
 * asks fault_for() whether it must fail, and only then touches any state. Files are kept by full
 * name in files_, and a handle holds that name with the file's identity, so file_of() can still
 * reach a file whose name has gone or been taken over. Ends of the run, by exit or by signal, come
 * out as exceptions.
 */
#include "tests/support/fake_host.h"

#include <algorithm>

#include "host/dos_names.h"

namespace tolmar::testing {

using host::Answer;
using host::DosError;
using host::Handle;
using host::Status;

FakeHost::FakeHost() {
  // The drive goes in by hand: add_directory() stops before a key of two characters, and look_up()
  // refuses a path whose drive is not among the directories.
  directories_.insert("C:");
  add_directory("C:\\WORK");
}

// "C:/WORK/" becomes "C:\WORK", and "C:\" becomes "C:", since the loop leaves two characters
// standing. Separators doubled inside the path stay doubled.
std::string FakeHost::key_of(const std::string& path) {
  // Names are kept as they are given, like a host's; only the separators
  // are made one.
  std::string key = path;
  std::replace(key.begin(), key.end(), '/', '\\');
  while (key.size() > 2 && key.back() == '\\') key.pop_back();
  return key;
}

// An exact name wins. Otherwise the only file that compares equal is taken, and with none or
// several the key comes back as given, which the caller then fails to find in files_.
std::string FakeHost::set_up_key(const std::string& path) const {
  // A test may name a file in another case than the one it has: the one
  // file equal to it as the file service compares names is meant.
  const std::string key = key_of(path);
  if (files_.contains(key)) return key;
  const auto compared = [](const std::string& name) {
    std::string form;
    std::string component;
    // The separator added at the end closes the last component, so that it goes through
    // comparison_name() like those before it. Components are converted one by one, as
    // comparison_name() is given a single name and not a path.
    for (const char byte : name + "\\") {
      if (byte != '\\') {
        component += byte;
        continue;
      }
      form += host::comparison_name(component) + "\\";
      component.clear();
    }
    return form;
  };
  const std::string wanted = compared(key);
  std::optional<std::string> found;
  for (const auto& [name, file] : files_) {
    if (compared(name) != wanted) continue;
    if (found) return key;  // two alike: only the exact name is meant
    found = name;
  }
  return found ? *found : key;
}

// The names directly in `directory`, without its path. With "C:\WORK" and "C:\WORK\A.TXT" kept,
// "C:" yields only "WORK": the other key has a further separator after the prefix. Directories
// come before files.
std::vector<std::string> FakeHost::entries_of(const std::string& directory) const {
  std::vector<std::string> entries;
  const std::string prefix = directory + "\\";
  const auto take = [&](const std::string& key) {
    if (key.size() > prefix.size() && key.starts_with(prefix) && key.find('\\', prefix.size()) == std::string::npos) {
      entries.push_back(key.substr(prefix.size()));
    }
  };
  for (const std::string& key : directories_) take(key);
  for (const auto& [key, file] : files_) take(key);
  return entries;
}

// Walks the path one component at a time, choosing among the entries that exist, so the key found
// spells the names as they are kept rather than as they were asked for. FileMissing means that
// only the last component is lacking, which is the case create() can go on from.
FakeHost::Lookup FakeHost::look_up(const host::ShapedPath& path) {
  Lookup found;
  const std::string& shaped = path.shaped;
  if (shaped.size() < 3 || shaped[1] != ':' || !host::is_separator(shaped[2])) return found;
  std::string directory = shaped.substr(0, 2);
  if (!directories_.contains(directory)) return found;
  const std::vector<host::PathComponent> components = host::components_of(path);
  for (std::size_t index = 0; index < components.size(); ++index) {
    const host::PathComponent& component = components[index];
    const bool last = index + 1 == components.size();
    // An empty last component, as after a closing separator, means the directory reached so far.
    // An empty one in the middle ends the search.
    if (component.shaped.empty()) {
      if (!last) return found;
      found.kind = Lookup::Kind::Found;
      found.key = directory;
      return found;
    }
    host::EntryChoice choice(component);
    std::string chosen;
    for (const std::string& entry : entries_of(directory)) {
      // weigh() says whether the entry becomes the choice, so a later, better entry replaces an
      // earlier one.
      if (choice.weigh(entry)) chosen = entry;
    }
    // A tie does not end the search by itself. Its words are kept in the result for missing(), and
    // in last_tie_, which outlives this lookup; chosen() decides whether the walk goes on.
    if (choice.tied()) {
      found.tie = choice.tie_words();
      last_tie_ = found.tie;
    }
    if (!choice.chosen()) {
      if (!last) return found;
      found.kind = Lookup::Kind::FileMissing;
      // The folder keeps its stored spelling and only the new name is put in its compared form.
      // create() uses this key for the file that it makes.
      found.key = directory + "\\" + host::comparison_name(component.shaped);
      return found;
    }
    directory += "\\" + chosen;
    // A file in the middle of a path leads nowhere, so what was chosen must be a directory unless
    // it is the last component.
    if (!last && !directories_.contains(directory)) return found;
  }
  found.kind = Lookup::Kind::Found;
  found.key = directory;
  return found;
}

// A missing last component gives FileNotFound, and a path that breaks off earlier gives
// PathNotFound. Where a tie was met on the way, the reason says so besides.
host::Status FakeHost::missing(const Lookup& lookup) {
  Status status =
      host::refused(lookup.kind == Lookup::Kind::FileMissing ? DosError::FileNotFound : DosError::PathNotFound);
  if (!lookup.tie.empty()) status.host_reason = host::kTiedEntries;
  return status;
}

// "C:\WORK\A.TXT" gives "C:\WORK", and a bare "C:" gives an empty string, which ends the climb in
// add_directory().
std::string FakeHost::directory_of(const std::string& key) {
  const std::size_t slash = key.rfind('\\');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// Adds the directory and each one above it, up to but not including the drive, since look_up()
// needs every step of a path to be present.
void FakeHost::add_directory(const std::string& path) {
  for (std::string key = key_of(path); key.size() > 2; key = directory_of(key)) directories_.insert(key);
}

void FakeHost::add_file(const std::string& path, std::string bytes) {
  const std::string key = key_of(path);
  add_directory(directory_of(key));
  // A file that is there already keeps being the same file, with new bytes.
  const auto there = files_.find(key);
  // Handles find their file by identity, so keeping it lets those already open see the new bytes.
  // Everything else about the file starts anew.
  const std::uint64_t identity = there != files_.end() ? there->second.identity : next_identity_++;
  files_[key] = FakeFile{std::move(bytes), identity, false, false, {}};
}

std::optional<std::string> FakeHost::note_of(const std::string& path) const {
  const auto found = files_.find(set_up_key(path));
  if (found == files_.end()) return std::nullopt;
  return found->second.note;
}

void FakeHost::set_note_of(const std::string& path, std::optional<std::string> text) {
  // The file must exist: at() throws std::out_of_range for a name that is not there.
  files_.at(set_up_key(path)).note = std::move(text);
}

void FakeHost::add_device(const std::string& path, std::string input, bool console) {
  const std::string key = key_of(path);
  add_directory(directory_of(key));
  // Unlike add_file(), this gives a new identity each time, so a handle opened on an earlier file
  // of this name does not reach the device.
  files_[key] = FakeFile{std::move(input), next_identity_++, true, console, {}};
}

// The call is recorded first, so the hook sees it as the last of `calls` and can change the host
// before the request does its work.
void FakeHost::note(std::string call) {
  calls.push_back(std::move(call));
  if (before_request) before_request(*this, calls.back());
  // signal_at_call counts from 1 and must match exactly: with 3, the signal comes as the third
  // call is recorded, before that request has any effect, and it comes once. A lend takes a number
  // in this count but bypasses note(), so no signal arrives there.
  if (!signal_number || signal_came_ || calls.size() != signal_at_call) return;
  signal_came_ = true;
  // A held signal is only remembered in signal_came_; let_signals_in() throws it later.
  if (!signals_held) throw FakeSignalEnd{*signal_number};
}

std::optional<std::string> FakeHost::file(const std::string& path) const {
  const auto found = files_.find(set_up_key(path));
  if (found == files_.end()) return std::nullopt;
  return found->second.bytes;
}

std::vector<std::string> FakeHost::file_names() const {
  std::vector<std::string> names;
  for (const auto& [key, file] : files_) names.push_back(key);
  return names;
}

// Each request must ask here once, since asking is what counts it. The count is per kind of call
// and not per path: a fault for "A.TXT" with occurrence 2 strikes only if the second call of that
// kind is on a path containing "A.TXT". Occurrence 0 strikes each time, an empty path fits all
// paths, and the first fitting fault in the list wins.
const Fault* FakeHost::fault_for(Call call, const std::string& path) {
  const int count = ++call_counts_[call];
  for (const Fault& fault : faults) {
    if (fault.call != call) continue;
    if (!fault.path.empty() && path.find(fault.path) == std::string::npos) continue;
    if (fault.occurrence == 0 || fault.occurrence == count) return &fault;
  }
  return nullptr;
}

Status FakeHost::fail(const Fault& fault) {
  Status status = fault.status;
  // An extended error set on the fault itself overrides the one in its status; None leaves the
  // status as it is.
  if (fault.extended != host::ExtendedError::None) status.extended = fault.extended;
  return status;
}

FakeFile& FakeHost::file_of(const OpenHandle& open) {
  // A file removed while it was open lives on for its handles.
  const auto named = files_.find(open.key);
  // The name alone is not enough: another file may have taken it since the handle was opened. An
  // identity of 0 means that there is none to compare, and the name decides.
  if (named != files_.end() && (open.identity == 0 || named->second.identity == open.identity)) return named->second;
  if (open.identity == 0) return files_[open.key];
  // As with files_ above, operator[] makes a blank file where none is kept, so a reference can be
  // returned in every case.
  return removed_[open.identity];
}

void FakeHost::append_to_file(const std::string& path, const std::string& bytes) {
  files_.at(set_up_key(path)).bytes += bytes;
}

// The file moves to removed_ under its identity, where file_of() finds it for handles still open.
// A name that is not there is passed over.
void FakeHost::remove_file(const std::string& path) {
  const auto found = files_.find(set_up_key(path));
  if (found == files_.end()) return;
  removed_[found->second.identity] = std::move(found->second);
  files_.erase(found);
}

FakeHost::OpenHandle* FakeHost::handle(Handle number) {
  const auto found = handles_.find(number);
  return found == handles_.end() ? nullptr : &found->second;
}

host::Version FakeHost::version() {
  note("version");
  return version_value;
}

void FakeHost::set_break_checking(bool on) {
  note(on ? "break on" : "break off");
  break_setting = on;
}

void FakeHost::take_device_errors() {
  note("take device errors");
  device_errors_taken = true;
}

void FakeHost::give_back_device_errors() {
  note("give back device errors");
  device_errors_taken = false;
}

std::optional<std::string> FakeHost::current_directory(char drive_letter) {
  // Requests are counted from 1, and the one whose number equals current_directory_refused_at gets
  // no answer. They are not recorded in `calls`, so they shift neither its contents nor the
  // signal's place.
  if (++current_directory_requests_ == current_directory_refused_at) return std::nullopt;
  const auto found = current_directories.find(drive_letter);
  if (found == current_directories.end()) return std::nullopt;
  return found->second;
}

// The access asked for is written into the recorded call as its number; the handle does not keep
// it, so later reads and writes do not depend on it.
Answer<Handle> FakeHost::open(const host::ShapedPath& path, host::Access access) {
  note("open " + path.shaped + " " + std::to_string(static_cast<int>(access)));
  if (const Fault* fault = fault_for(Call::Open, path.shaped)) return {-1, fail(*fault)};
  const Lookup found = look_up(path);
  if (found.kind != Lookup::Kind::Found) return {-1, missing(found)};
  const std::string& key = found.key;
  if (directories_.contains(key)) return {-1, host::refused(DosError::AccessDenied)};
  const Handle number = next_handle_++;
  handles_[number] = OpenHandle{.key = key, .identity = files_[key].identity};
  return {number, {}};
}

Answer<Handle> FakeHost::create(const host::ShapedPath& path) {
  note("create " + path.shaped);
  if (const Fault* fault = fault_for(Call::Create, path.shaped)) return {-1, fail(*fault)};
  const Lookup found = look_up(path);
  // Only a broken path is refused here. A missing file is the normal case, and one that was found
  // is refused below, after a file has had its chance to appear.
  if (found.kind == Lookup::Kind::PathMissing) return {-1, missing(found)};
  const std::string& key = found.key;
  // Plays another program making the file between the lookup and the creation: the file turns up
  // now, and this create fails with FileExists. The entry is used up, so a second try meets an
  // ordinary existing file. Its key must be spelled as look_up() gives it.
  if (const auto appearing = appears_on_create.find(key); appearing != appears_on_create.end()) {
    files_[key] = FakeFile{appearing->second, next_identity_++, false, false, {}};
    appears_on_create.erase(appearing);
  }
  if (files_.contains(key)) return {-1, host::refused(DosError::FileExists)};
  files_[key] = FakeFile{{}, next_identity_++, false, false, {}};
  const Handle number = next_handle_++;
  // `created` marks the handle as the file's maker, without which remove_created() leaves the file
  // alone.
  handles_[number] = OpenHandle{.key = key, .created = true, .identity = files_[key].identity};
  return {number, {}};
}

Status FakeHost::close(Handle number) {
  OpenHandle* open = handle(number);
  // An unknown handle is recorded too, as "close ?", before it is refused; most other requests
  // refuse it unrecorded.
  note("close " + (open ? open->key : std::string("?")));
  if (open == nullptr) return host::refused(DosError::InvalidHandle);
  const std::string key = open->key;
  if (const Fault* fault = fault_for(Call::Close, key)) {
    // A file written through the handle stays open for putting it back.
    if (open->written && !open->close_refused) {
      open->close_refused = true;
    } else {
      handles_.erase(number);
    }
    return fail(*fault);
  }
  handles_.erase(number);
  return {};
}

// Ports and devices hand out their input from the front and lose it, whatever the position. A file
// keeps its bytes and moves the handle's position: of 10 bytes at position 8, a read of 4 gives 2,
// and the next gives 0 with an ok status.
Answer<std::size_t> FakeHost::read(Handle number, std::span<std::uint8_t> into) {
  OpenHandle* open = handle(number);
  if (open == nullptr) return {0, host::refused(DosError::InvalidHandle)};
  note("read " + std::to_string(into.size()));
  if (const Fault* fault = fault_for(Call::Read, open->key)) return {0, fail(*fault)};
  std::string* source = nullptr;
  bool consumes = false;
  if (open->port) {
    source = &port_input[*open->port];
    consumes = true;
  } else {
    FakeFile& file = file_of(*open);
    source = &file.bytes;
    consumes = file.device;
  }
  if (consumes) {
    const std::size_t count = std::min(into.size(), source->size());
    std::copy_n(source->begin(), count, into.begin());
    source->erase(0, count);
    return {count, {}};
  }
  // seek() can leave the position past the end, where the unsigned subtraction would wrap to a
  // huge count.
  const std::size_t available = open->position < source->size() ? source->size() - open->position : 0;
  const std::size_t count = std::min(into.size(), available);
  std::copy_n(source->begin() + static_cast<std::ptrdiff_t>(open->position), count, into.begin());
  open->position += count;
  return {count, {}};
}

// Lending needs a plain file with an identity; a lend_size of 0 turns it off altogether.
bool FakeHost::can_lend(Handle number) {
  const OpenHandle* open = handle(number);
  if (open == nullptr || open->port || lend_size == 0) return false;
  return open->identity != 0 && !file_of(*open).device;
}

// Hands out a view of the file's next bytes and moves past them, like a read without the caller's
// buffer. The view points into lent_, so the next lend overwrites it. Faults are those of
// Call::Read, and lends and reads share one count of occurrences.
Answer<std::span<std::uint8_t>> FakeHost::lend(Handle number, std::size_t at_most) {
  OpenHandle* open = handle(number);
  if (open == nullptr) return {{}, host::refused(DosError::InvalidHandle)};
  if (!can_lend(number)) return {{}, host::refused(DosError::InvalidAccess)};
  if (const Fault* fault = fault_for(Call::Read, open->key)) {
    calls.emplace_back("lend");
    return {{}, fail(*fault)};
  }
  const std::string& bytes = file_of(*open).bytes;
  const std::size_t available = open->position < bytes.size() ? bytes.size() - open->position : 0;
  // The smallest of the three holds: asked for 4096 with a lend_size of 100 and 30 bytes left, 30
  // are lent, and at the end of the file none.
  const std::size_t count = std::min({at_most, lend_size, available});
  calls.push_back("lend " + std::to_string(count));
  // The padding holds the bytes that mean most to a reader, so that a scan
  // that takes any of them as the file's own shows it.
  static constexpr char kPadding[] = ",\r\n\"\x1A\0 ,\"\r";
  lent_.resize(count + host::kLendPadding);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(open->position), count, lent_.begin());
  // The padding lies behind the span returned and is not counted in it. The ten bytes repeat as
  // often as needed; the subtraction leaves out the literal's closing zero but keeps the zero
  // inside it.
  for (std::size_t i = 0; i < host::kLendPadding; ++i)
    lent_[count + i] = static_cast<std::uint8_t>(kPadding[i % (sizeof kPadding - 1)]);
  open->position += count;
  return {std::span(lent_.data(), count), {}};
}

Answer<std::size_t> FakeHost::write(Handle number, std::span<const std::uint8_t> bytes) {
  OpenHandle* open = handle(number);
  if (open == nullptr) return {0, host::refused(DosError::InvalidHandle)};
  note("write " + std::to_string(bytes.size()));
  std::size_t count = bytes.size();
  if (const Fault* fault = fault_for(Call::Write, open->key)) {
    // A fault with a short_count is no error: the write succeeds with at most that many bytes,
    // like a disk that fills up. Without one, nothing is written.
    if (!fault->short_count) return {0, fail(*fault)};
    count = std::min(count, *fault->short_count);
  }
  if (open->port) {
    port_output[*open->port].append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    return {count, {}};
  }
  // Set even for a write of no bytes. close() reads it to decide whether a refused close keeps the
  // handle.
  open->written = true;
  return put(*open, bytes, count);
}

Answer<std::size_t> FakeHost::put(OpenHandle& open, std::span<const std::uint8_t> bytes, std::size_t count) {
  FakeFile& file = file_of(open);
  if (file.device) {
    file.bytes.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    return {count, {}};
  }
  if (count > 0) file.unflushed = true;
  // Writing past the end fills the gap with zero bytes: 2 bytes put at position 8 of a file of 5
  // give a size of 10, with bytes 5 to 7 zero. A write inside the file overwrites and leaves its
  // size alone.
  if (file.bytes.size() < open.position + count) file.bytes.resize(open.position + count);
  std::copy_n(bytes.begin(), count, file.bytes.begin() + static_cast<std::ptrdiff_t>(open.position));
  open.position += count;
  return {count, {}};
}

// Makes the handle's position the end of the file, so the caller seeks first. A position past the
// end lengthens the file with zero bytes instead. Ports and devices have no length, and succeed
// unchanged.
Status FakeHost::cut(Handle number) {
  const Status status = request_on(number, Call::Cut, "cut");
  if (!status.ok()) return status;
  OpenHandle& open = *handle(number);
  if (open.port) return {};
  open.written = true;
  FakeFile& file = file_of(open);
  if (file.device) return {};
  file.bytes.resize(open.position);
  file.unflushed = true;
  return {};
}

Answer<host::Appended> FakeHost::append(Handle number, std::span<const std::uint8_t> bytes) {
  OpenHandle* open = handle(number);
  if (open == nullptr) return {{}, host::refused(DosError::InvalidHandle)};
  note("append " + std::to_string(bytes.size()));
  std::size_t count = bytes.size();
  if (const Fault* fault = fault_for(Call::Append, open->key)) {
    if (!fault->short_count) return {{}, fail(*fault)};
    count = std::min(count, *fault->short_count);
  }
  if (open->port) return {{0, count}, {}};
  open->written = true;
  // The end is taken at the moment of the append, wherever the handle stood, so bytes that others
  // added since are kept. Appending 4 bytes to a file of 10 with a short_count of 3 answers
  // position 10 and count 3, and leaves the handle at 13.
  open->position = file_of(*open).bytes.size();
  const std::size_t position = open->position;
  const Answer<std::size_t> put_down = put(*open, bytes, count);
  return {{position, put_down.value}, put_down.status};
}

Answer<std::uint64_t> FakeHost::seek(Handle number, std::int64_t offset, host::Origin origin) {
  OpenHandle* open = handle(number);
  if (open == nullptr) return {0, host::refused(DosError::InvalidHandle)};
  note("seek " + std::to_string(offset) + (origin == host::Origin::End ? " end" : ""));
  if (const Fault* fault = fault_for(Call::Seek, open->key)) return {0, fail(*fault)};
  const auto size = static_cast<std::int64_t>(file_of(*open).bytes.size());
  // From the end, the offset is added to the size: -3 in a file of 10 gives 7. Any other origin
  // counts from the start. The result is not held to the file's size; read() and put() deal with a
  // position past the end.
  open->position = static_cast<std::size_t>(origin == host::Origin::End ? size + offset : offset);
  return {open->position, {}};
}

Answer<host::DeviceInfo> FakeHost::device_info(Handle number) {
  // The standard handles are not in handles_, so they are answered first, neither recorded nor
  // open to faults.
  if (number == host::kStandardInput || number == host::kStandardOutput) {
    const bool console = number == host::kStandardInput ? standard_input_console : standard_output_console;
    return {host::DeviceInfo{console, console && number == host::kStandardInput,
                             console && number == host::kStandardOutput},
            {}};
  }
  OpenHandle* open = handle(number);
  if (open == nullptr) return {{}, host::refused(DosError::InvalidHandle)};
  note("info " + open->key);
  if (const Fault* fault = fault_for(Call::DeviceInfo, open->key)) return {{}, fail(*fault)};
  const FakeFile& file = file_of(*open);
  return {host::DeviceInfo{file.device || open->port.has_value(), file.console, file.console}, {}};
}

// The common opening of requests on a handle: check it, record the call, apply a fault. Callers
// may use handle(number) without a null check only after an ok status.
Status FakeHost::request_on(Handle number, Call call, const std::string& verb) {
  OpenHandle* open = handle(number);
  if (open == nullptr) return host::refused(DosError::InvalidHandle);
  note(verb + " " + open->key);
  if (const Fault* fault = fault_for(call, open->key)) return fail(*fault);
  return {};
}

Status FakeHost::set_raw(Handle number) { return request_on(number, Call::SetRaw, "raw"); }

Status FakeHost::sync(Handle number) {
  const Status status = request_on(number, Call::Sync, "sync");
  // A refused sync leaves the file unflushed, which remove_note() takes into account.
  if (status.ok()) file_of(*handle(number)).unflushed = false;
  return status;
}

Status FakeHost::sync_directory(Handle number) {
  OpenHandle* open = handle(number);
  if (open == nullptr) return host::refused(DosError::InvalidHandle);
  note("sync directory " + directory_of(open->key));
  // The call is recorded with the directory's name, but a fault is matched against the file's own
  // path.
  if (const Fault* fault = fault_for(Call::SyncDirectory, open->key)) return fail(*fault);
  return {};
}

Status FakeHost::remove_created(Handle number) {
  OpenHandle* open = handle(number);
  if (open == nullptr) return host::refused(DosError::InvalidHandle);
  note("remove " + open->key);
  if (const Fault* fault = fault_for(Call::Remove, open->key)) return fail(*fault);
  const auto found = files_.find(open->key);
  // Only the very file that was made goes, never one that took its name.
  if (open->created && found != files_.end() && found->second.identity == open->identity) files_.erase(found);
  // The answer is ok even when nothing was removed, and the handle stays open for the caller to
  // close.
  return {};
}

Answer<Handle> FakeHost::reopen(Handle number) {
  OpenHandle* open = handle(number);
  if (open == nullptr) return {-1, host::refused(DosError::InvalidHandle)};
  note("reopen " + open->key);
  if (const Fault* fault = fault_for(Call::Reopen, open->key)) return {-1, fail(*fault)};
  const auto found = files_.find(open->key);
  // The name must still lead to the same file; one that was removed or replaced counts as not
  // found.
  if (found == files_.end() || found->second.identity != open->identity) {
    return {-1, host::refused(DosError::FileNotFound)};
  }
  const Handle again = next_handle_++;
  // The new handle starts at position 0 without the `created` mark, so remove_created() through it
  // removes nothing. The old handle stays open.
  handles_[again] = OpenHandle{.key = open->key, .identity = open->identity};
  return {again, {}};
}

Answer<host::FileIdentity> FakeHost::identify(Handle number) {
  const Status status = request_on(number, Call::Identify, "identify");
  if (!status.ok()) return {{}, status};
  const OpenHandle& open = *handle(number);
  if (open.identity == 0) return {{}, {}};
  const auto named = files_.find(open.key);
  // Tells whether the file can still be reached by its name, or lives only through open handles.
  const bool linked = named != files_.end() && named->second.identity == open.identity;
  return {host::FileIdentity{1, open.identity, linked}, {}};
}

bool FakeHost::lock_time_left() {
  note("lock time left");
  // Each true answer uses up a turn: with 2 turns left, the answers are true, true, then false.
  if (lock_turns_left == 0) return false;
  --lock_turns_left;
  return true;
}

Status FakeHost::set_note(Handle number, std::string_view text) {
  const Status status = request_on(number, Call::SetNote, "set note");
  if (status.ok()) file_of(*handle(number)).note = std::string(text);
  return status;
}

Answer<std::optional<std::string>> FakeHost::read_note(Handle number) {
  const Status status = request_on(number, Call::ReadNote, "read note");
  if (!status.ok()) return {std::nullopt, status};
  return {file_of(*handle(number)).note, {}};
}

Status FakeHost::sync_note(Handle number) { return request_on(number, Call::SyncNote, "sync note"); }

Status FakeHost::remove_note(Handle number) {
  const Status status = request_on(number, Call::RemoveNote, "remove note");
  if (!status.ok()) return status;
  FakeFile& file = file_of(*handle(number));
  // Counts notes taken away while the file still had writes not synced, so a test can hold the
  // program to syncing before it removes the note.
  if (file.note && file.unflushed) ++notes_removed_unflushed;
  file.note.reset();
  return status;
}

Status FakeHost::lock(Handle number) {
  OpenHandle* open = handle(number);
  if (open == nullptr) return host::refused(DosError::InvalidHandle);
  note("lock " + open->key);
  if (const Fault* fault = fault_for(Call::Lock, open->key)) return fail(*fault);
  // The name is only entered: one already locked is not refused, so a test that wants a lock to
  // fail sets a fault.
  locked.insert(open->key);
  return {};
}

void FakeHost::release_locks() {
  note("unlock");
  locked.clear();
}

void FakeHost::hold_signals() {
  // Recorded before the holding begins, so a signal that comes at this very call still ends the
  // run.
  note("hold signals");
  signals_held = true;
}

bool FakeHost::signal_held() { return signals_held && signal_came_; }

void FakeHost::let_signals_in() {
  if (!signals_held) return;
  // Recorded while signals are still held, so one that comes at this call is remembered and thrown
  // below, after the state has changed.
  note("let signals in");
  signals_held = false;
  if (signal_came_ && signal_number) throw FakeSignalEnd{*signal_number};
}

Answer<Handle> FakeHost::open_port(host::Port port, const host::SerialSettings& settings) {
  note("port " + std::to_string(static_cast<int>(port)));
  // The path is empty, so only a fault that names no path can strike here.
  if (const Fault* fault = fault_for(Call::OpenPort, "")) return {-1, fail(*fault)};
  if (missing_ports.contains(port)) return {-1, host::device_failed(host::DeviceError::UnknownUnit, false)};
  // Only the two serial ports keep the settings, the latest opening replacing those before.
  if (port == host::Port::Com1 || port == host::Port::Com2) serial_settings = settings;
  const Handle number = next_handle_++;
  handles_[number] = OpenHandle{"", port, 0};
  return {number, {}};
}

bool FakeHost::byte_waiting(Handle number) {
  OpenHandle* open = handle(number);
  return open != nullptr && open->port && !port_input[*open->port].empty();
}

host::Moment FakeHost::now() {
  note("clock");
  // Queued readings are given out one by one, so a test can move the clock between two calls; once
  // they run out, the time stands still at the fixed one.
  if (clock_readings.empty()) return host::Moment{today, time_of_day};
  const host::Moment reading = clock_readings.front();
  clock_readings.pop_front();
  return reading;
}

void FakeHost::console_output(std::string_view bytes) {
  // Notes how many requests came before the first byte of output, so a test can tell what was done
  // before anything was shown.
  if (output.empty()) calls_before_output = calls.size();
  output += bytes;
  console_writes.emplace_back(bytes);
}

void FakeHost::error_output(std::string_view bytes) {
  error_output_text += bytes;
  error_writes.emplace_back(bytes);
  // One entry for each error write, giving how many console writes came before it, from which the
  // order across the two streams can be told.
  console_writes_before_error.push_back(console_writes.size());
}

// Drops keys marked typed_early from the front, up to the first that is not, then gives that one.
// An early key queued behind it stays until the next call; no key left gives no value.
std::optional<std::uint8_t> FakeHost::flush_and_read_key() {
  note("flush and read key");
  while (!keys.empty() && keys.front().typed_early) keys.pop_front();
  if (keys.empty()) return std::nullopt;
  const std::uint8_t key = keys.front().byte;
  keys.pop_front();
  return key;
}

void FakeHost::end_process(int status) {
  note("exit " + std::to_string(status));
  // Throwing keeps the caller from running on after its exit, while the test itself survives to
  // look at the host.
  throw FakeExit{status};
}

}  // namespace tolmar::testing
