// What the whole-file writer (support/files/file_replace.h) asks of the
// file it is to write before it chooses a road, and again at the commit:
// where the path's links lead, whether the file is one of the kernel's
// views or one of the process's own descriptors opened for appending,
// whether the file-size limit and the room on the disk let the new content
// fit, and whether another descriptor of this process writes the file.
//
// The questions change nothing: none writes a byte of the file or changes
// its size (the room is asked by reserving blocks past the end, which the
// truncation that follows gives back). Where the system cannot answer, each
// says so in the way that lets the write itself report the failure: a path
// that cannot be looked at is taken as it is, a check that cannot be made
// lets the write go ahead. The paths are the writer's, which has refused
// one holding a NUL byte before it asks.
#pragma once

#include <sys/statfs.h>

#include <cstdint>
#include <string>

namespace tovik {

// File systems whose files are the kernel's own views: such a file is
// written in place, never replaced (nothing may be created beside it).
bool is_kernel_file_system(decltype(statfs::f_type) type);

// Follows the symbolic links on the last component of path, as opening it
// would (the last link may dangle), leaving the path of the file they lead
// to. `descriptor_link` is set, and the walk stops, at a link that lives in
// a kernel file system (/proc/self/fd/1, the target of /dev/stdout): it
// names an open object, not a path to write beside. 0, or ELOOP past the
// system's limit.
int follow_links(std::string& path, bool& descriptor_link);

// Whether the path leads, through its links, to one of this process's own
// descriptors that was opened for appending (standard output under a
// shell's `>>`): writing it through the path then appends as well, so what
// the file held before the run is not truncated away.
bool leads_to_appending_descriptor(const std::string& path);

// Whether writing `size` bytes from offset `start` of a regular file would
// pass the process's file-size limit.
bool passes_file_size_limit(uint64_t start, uint64_t size);

// The same for the regular file at path, written from its start (or its
// end when appending). Checked before a file written straight is
// truncated: a write that must fail leaves the old content.
bool passes_file_size_limit(const std::string& path, uint64_t size, bool appending);

// Whether the regular file open as `fd` has room to be rewritten with
// `size` bytes, asked before it is truncated: the blocks past its current
// end are reserved (and given back by the truncation that follows), so a
// full disk or quota refuses the write while the old content is still
// there. 0, ENOSPC or EDQUOT; a file system that cannot reserve is let be.
int check_room(int fd, uint64_t size);

// The same for the regular file at path, opened for the question alone;
// anything else (a device, a pipe, a kernel file, a missing file) is let be.
int check_room_at(const std::string& path, uint64_t size);

// Whether another of this process's own descriptors has the file open as
// `fd` open for writing (a 打开 handle, standard output under `>`): the
// writers the process can see where the system grants no lease. False
// where /proc/self/fd cannot be read.
bool own_descriptor_writes(int fd);

// The target's directory and its name in it; false for a path that names
// no entry of a directory ("dir/", "..").
bool split_target(const std::string& target, std::string& dir, std::string& base);

}  // namespace tovik
