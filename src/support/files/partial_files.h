// The temporary files of the whole-file writer (support/files/file_replace.h)
// and the leases it holds over its renames: one table of the writes under
// way, which a signal handler may read, and the clean-ups that keep an
// interrupted write from leaving anything behind.
//
// An interrupted write leaves nothing behind. The temporary file is
// anonymous (O_TMPFILE) where the file system allows, and gets a name only
// for the rename; elsewhere it has a name for the whole write
// (".{name}.tovik-partial-{pid}-{n}", recognisable by is_partial_file_name).
// Every name that exists is on record (a fixed table a signal handler may
// read): remove_partial_files removes them, and the end-signal handler
// (support/process/end_signals.h), where the first such name registers it,
// calls it before the tool ends; remove_partial_files_of does the same for
// a timed run given up at its deadline. Only a SIGKILL, which no handler
// sees, can leave such a file (where files are anonymous, only in the
// instant of the rename). The table holds kPartialSlots writes at once; a
// write beyond them is written straight.
//
// The table's rules. A name is on record before the file exists, so a
// signal that comes meanwhile removes it. Every name a write gives (its
// temporary file's, or the target's own at the commit) is given under its
// slot's lock after asking whether its run (support/cancel.h) was
// cancelled, and the deadline's clean-up takes the same lock: once it has
// passed a write's slot, no name of that write appears, and the write
// fails with ECANCELED. A signal handler never takes the lock (it may run
// on the writer's own thread, inside it): it reads the table's lock-free
// atomics alone.
//
// A lease is on record too while it is held. The system announces the
// break of a lease (a writer's open of the old file) with SIGIO, whose
// handler, installed with the first lease and kept (so the signal never
// ends the tool, on whichever thread it lands), gives every lease up at
// once, so the opener waits for no write. Which one broke is not told: a
// write that loses its lease this way sees it gone just before its rename,
// and is finished in place.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tovik {

class CancelSignal;

// The whole-file writes one process may have under way with a lease or a
// temporary file at once.
inline constexpr size_t kPartialSlots = 128;

// Removes every temporary file of a write under way that has a name on the
// disk. Async-signal-safe: the end-signal handler calls it before the tool
// ends by the signal. A write whose file it removed fails at its rename
// and leaves the old content.
void remove_partial_files() noexcept;

// The same for the writes of one run: those begun on a thread whose cancel
// signal (support/cancel.h) was `run`, which must be raised already. Called
// from another thread when a timed run is given up at its deadline; no name
// of those writes appears afterwards.
void remove_partial_files_of(const CancelSignal* run) noexcept;

// Whether a file name is one this writer gives its temporary files (which
// only a killed process can leave behind): walks that gather files skip
// them.
bool is_partial_file_name(std::string_view name);

// Whether temporary files are anonymous where the file system allows (the
// default). Tests turn it off to exercise named temporary files on a file
// system that has anonymous ones.
void set_anonymous_temporary_files(bool allowed);

// Whether leases are asked for (the default). Tests turn it off to exercise
// the road taken where the system grants none.
void set_leases_asked(bool asked);

// ---- the whole-file writer's side -----------------------------------------
//
// A write's slot is its index in the table. Names are given in `dir_fd`, the
// directory of the write's target, the same for the whole write.

// Claims a slot for a write under way, recording the cancel signal of the
// run on the calling thread; its index, or -1 when every slot is taken.
int claim_partial_slot() noexcept;

// Gives the slot back, with its lease already given up and its name removed.
void release_partial_slot(int slot) noexcept;

// Whether a temporary file may be anonymous (set_anonymous_temporary_files).
bool anonymous_partial_files() noexcept;

// Creates the write's temporary file under a fresh name beside the target
// named `base` (O_EXCL, with `permissions` before the umask), open for
// reading and writing as `fd`. 0 or the error number; ECANCELED for a run
// already given up.
int create_named_partial_file(int slot, int dir_fd, const std::string& base, mode_t permissions, int& fd);

// Gives the anonymous temporary file open as `fd` a fresh name beside the
// target named `base`, for its rename. 0 or the error number; ECANCELED
// for a run already given up.
int name_anonymous_partial_file(int slot, int dir_fd, const std::string& base, int fd);

// Links the anonymous file open as `fd` to `name` in `dir_fd`, the new
// file's own name at the commit, under the slot's lock. 0 or the error
// number; ECANCELED for a run already given up.
int link_partial_file(int slot, int fd, int dir_fd, const char* name);

// Removes the slot's temporary file, if it has a name.
void unname_partial_file(int slot) noexcept;

// The named temporary file takes `name` in its directory by a rename. 0 or
// the error number; ECANCELED for a run given up or a name removed
// meanwhile; -1, with nothing renamed, when the write held a lease on the
// old file (`lease_fd`, -1 for none) and a writer broke it.
int rename_partial_file(int slot, const char* name, int lease_fd);

// Asks for a read lease on the old file open as `fd`: true when it is held.
// A refusal because a descriptor has the file open for writing sets
// writer_holds; any other (no leases here, none asked for) leaves it false.
bool take_partial_lease(int slot, int fd, bool& writer_holds) noexcept;

// Gives the lease taken on `fd` up.
void give_up_partial_lease(int slot, int fd) noexcept;

}  // namespace tovik
