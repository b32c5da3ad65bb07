#pragma once
// A simulated disk for power cuts: what a run did to the files of its
// directory, as a list of operations, and the states that a disk may hold
// when the power is cut after some of them, under two models.
//
// Ordered journal (ext4 data=ordered, xfs): the operations on names and
// notes, and each file's size, reach the disk in the order they were made,
// as a prefix; a size on disk never covers appended bytes that did not
// reach it, and may stop at any page boundary on the way to the size
// asked; bytes written in place below the size the disk held reach it or
// not, each 512-byte sector by itself, whatever the journal holds.
//
// Weak (a careless file system or disk cache): any subset of the
// operations since the last flush, in any order, each write torn at its
// sectors.
//
// In both, a flush (fdatasync or fsync of any file) is a barrier: what was
// made before it is on the disk. A journal commits every file's names and
// notes with the one flushed, and the runs here flush only the log, its
// note file and its directory.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace crash {

inline constexpr std::uint64_t kSector = 512;
inline constexpr std::uint64_t kPage = 4096;

struct FileState {
  std::string bytes;
  std::optional<std::string> note;  ///< the note kept as the file's attribute
  friend bool operator==(const FileState&, const FileState&) = default;
};

/// The files of one directory: names, and the files they lead to (a file
/// may have lost its name, or never got one on the disk).
struct DiskState {
  std::map<std::string, std::uint64_t> names;
  std::map<std::uint64_t, FileState> files;
  friend bool operator==(const DiskState&, const DiskState&) = default;
};

enum class OpKind : std::uint8_t { Create, Unlink, Write, Truncate, SetNote, RemoveNote, Flush };

struct Op {
  OpKind kind = OpKind::Flush;
  std::uint64_t file = 0;
  std::string name;          ///< Create, Unlink
  std::uint64_t offset = 0;  ///< Write: where; Truncate: the new size
  std::string bytes;         ///< Write: what; SetNote: the note
};

/// What the run itself sees once `op` is made.
inline void apply(DiskState& state, const Op& op) {
  switch (op.kind) {
    case OpKind::Create:
      // A new file, even where the system gives it the number of one that
      // was removed.
      state.names[op.name] = op.file;
      state.files[op.file] = FileState{};
      break;
    case OpKind::Unlink: state.names.erase(op.name); break;
    case OpKind::Write: {
      std::string& bytes = state.files[op.file].bytes;
      if (bytes.size() < op.offset + op.bytes.size()) bytes.resize(op.offset + op.bytes.size(), '\0');
      bytes.replace(op.offset, op.bytes.size(), op.bytes);
      break;
    }
    case OpKind::Truncate: state.files[op.file].bytes.resize(op.offset, '\0'); break;
    case OpKind::SetNote: state.files[op.file].note = op.bytes; break;
    case OpKind::RemoveNote: state.files[op.file].note.reset(); break;
    case OpKind::Flush: break;
  }
}

/// The disk as it was when the power was cut before `ops[cut]`: what was
/// flushed, and what was made after the last flush.
struct AtCut {
  DiskState flushed;
  std::vector<Op> since;
  DiskState seen;  ///< what the run saw: everything made
};

inline AtCut at_cut(const DiskState& start, const std::vector<Op>& ops, std::size_t cut) {
  AtCut at{start, {}, start};
  for (std::size_t i = 0; i < cut; ++i) {
    apply(at.seen, ops[i]);
    if (ops[i].kind == OpKind::Flush) {
      at.flushed = at.seen;
      at.since.clear();
    } else {
      at.since.push_back(ops[i]);
    }
  }
  return at;
}

/// Takes sector `sector` of `file` as `from` holds it, where `from` reaches
/// it (and cuts `file` to `from`'s size where `from` ends inside it).
inline void take_sector(std::string& file, const std::string& from, std::uint64_t sector) {
  const std::uint64_t begin = sector * kSector;
  if (begin >= file.size()) return;
  const std::uint64_t end = std::min<std::uint64_t>(begin + kSector, file.size());
  for (std::uint64_t i = begin; i < end; ++i) file[i] = i < from.size() ? from[i] : '\0';
}

/// The states of the ordered model at the cut: each prefix of the journal
/// (names, notes and sizes), a size that grows stopping at each page
/// boundary on its way, and each choice of the sectors written in place.
inline std::vector<DiskState> ordered_states(const AtCut& at) {
  // The journal's entries, each the state of names, notes and sizes once
  // it is in; an append's size also at each page boundary before its end.
  std::vector<DiskState> journal{at.flushed};
  DiskState seen = at.flushed;
  for (const Op& op : at.since) {
    const DiskState before = seen;
    apply(seen, op);
    if (op.kind != OpKind::Write) {
      journal.push_back(seen);
      continue;
    }
    const std::uint64_t old_size = before.files.count(op.file) ? before.files.at(op.file).bytes.size() : 0;
    const std::uint64_t new_size = seen.files[op.file].bytes.size();
    if (new_size <= old_size) continue;  // in place: not the journal's
    for (std::uint64_t boundary = (old_size / kPage + 1) * kPage; boundary < new_size; boundary += kPage) {
      DiskState partial = seen;
      partial.files[op.file].bytes.resize(boundary);
      journal.push_back(partial);
    }
    journal.push_back(seen);
  }

  // The sectors written in place: those below the size each file had on
  // the disk at the last flush whose bytes the run changed.
  std::map<std::uint64_t, std::set<std::uint64_t>> in_place;
  for (const Op& op : at.since) {
    if (op.kind != OpKind::Write || op.bytes.empty()) continue;
    const auto flushed = at.flushed.files.find(op.file);
    if (flushed == at.flushed.files.end()) continue;
    const std::uint64_t durable = flushed->second.bytes.size();
    for (std::uint64_t at_byte = op.offset; at_byte < std::min<std::uint64_t>(op.offset + op.bytes.size(), durable);
         at_byte = (at_byte / kSector + 1) * kSector) {
      in_place[op.file].insert(at_byte / kSector);
    }
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sectors;  // (file, sector)
  for (const auto& [file, numbers] : in_place) {
    for (const std::uint64_t sector : numbers) sectors.emplace_back(file, sector);
  }
  // More than twelve sectors would be thousands of states; the runs here
  // write a record or a tail in place, a sector or three.
  const std::size_t choices = sectors.size() > 12 ? 12 : sectors.size();

  std::vector<DiskState> states;
  for (const DiskState& entry : journal) {
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << choices); ++mask) {
      DiskState state = entry;
      // Below the size on the disk, each sector holds the flushed bytes or
      // the new ones.
      for (auto& [file, contents] : state.files) {
        const auto flushed = at.flushed.files.find(file);
        if (flushed == at.flushed.files.end()) continue;
        for (std::size_t i = 0; i < sectors.size(); ++i) {
          if (sectors[i].first != file) continue;
          const bool written = i < choices ? (mask >> i & 1) != 0 : true;
          take_sector(contents.bytes, written ? at.seen.files.at(file).bytes : flushed->second.bytes,
                      sectors[i].second);
        }
      }
      if (std::find(states.begin(), states.end(), state) == states.end()) states.push_back(std::move(state));
    }
  }
  return states;
}

/// One state of the weak model: a random subset of what was made since the
/// last flush, in a random order, each write with a random subset of its
/// sectors.
inline DiskState weak_state(const AtCut& at, std::mt19937& random) {
  std::vector<Op> kept;
  for (const Op& op : at.since) {
    if (random() % 2 == 0) continue;
    if (op.kind != OpKind::Write) {
      kept.push_back(op);
      continue;
    }
    // A write reaches the disk sector by sector.
    for (std::uint64_t begin = op.offset; begin < op.offset + op.bytes.size();) {
      const std::uint64_t end = std::min<std::uint64_t>((begin / kSector + 1) * kSector, op.offset + op.bytes.size());
      if (random() % 2 == 0) {
        Op piece = op;
        piece.offset = begin;
        piece.bytes = op.bytes.substr(begin - op.offset, end - begin);
        kept.push_back(std::move(piece));
      }
      begin = end;
    }
  }
  std::shuffle(kept.begin(), kept.end(), random);
  DiskState state = at.flushed;
  for (const Op& op : kept) apply(state, op);
  return state;
}

}  // namespace crash
