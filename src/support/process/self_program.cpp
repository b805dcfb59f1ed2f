#include "support/process/self_program.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "support/process/process_state.h"

namespace tovik {

namespace {

constexpr const char* kRunningExecutable = "/proc/self/exe";
constexpr const char* kSearchedName = "tovik-tl";
// What a search through PATH tries when PATH is unset, as execvp does.
constexpr const char* kDefaultSearchPath = "/bin:/usr/bin";

// Bounds on what is read of a candidate: an executable has a dozen program
// headers and its build-id note sits in a segment of a few dozen bytes.
constexpr size_t kMaxProgramHeaders = 256;
constexpr size_t kMaxNoteBytes = 64 * 1024;
// Files whose answer is kept; PATH rarely has more directories than this.
constexpr size_t kMaxVerdicts = 64;

// A road: a path, or a name looked up through PATH whenever it is taken.
struct Road {
  std::string text;
  bool searched = false;
  bool operator==(const Road&) const = default;
};

// What makes a file the same file as when it was read: replacing it (a new
// inode), writing into it (size, times) or changing its mode (the change
// time) gives another identity.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  mode_t mode = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& st) {
  auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return {st.st_dev, st.st_ino, st.st_size, st.st_mode, ns(st.st_mtim), ns(st.st_ctim)};
}

struct Verdict {
  FileIdentity identity;
  bool is_this = false;
};

// Guards everything below.
std::mutex roads_mutex;
std::vector<Road> roads;
bool trusted = false;  // the one road was named by set_self_program
std::unordered_map<std::string, Verdict> verdicts;

// Joins relative paths to the working directory, asked for once.
class WorkingDirectory {
 public:
  // `path` under the working directory; empty when that cannot be had.
  std::string join(const std::string& path) {
    if (!asked_) {
      known_ = current_directory(dir_) == 0;
      asked_ = true;
    }
    return known_ ? dir_ + "/" + path : std::string();
  }

 private:
  std::string dir_;
  bool asked_ = false, known_ = false;
};

size_t round_up(size_t n, size_t align) { return (n + align - 1) & ~(align - 1); }

// The GNU build id in the bytes of one note segment whose notes are padded
// to `align`; empty when there is none.
std::string_view build_id_in_notes(std::string_view notes, size_t align) {
  while (notes.size() >= sizeof(Elf64_Nhdr)) {
    Elf64_Nhdr note;
    std::memcpy(&note, notes.data(), sizeof note);
    notes.remove_prefix(sizeof note);
    const size_t name_room = round_up(note.n_namesz, align);
    if (name_room > notes.size() || note.n_descsz > notes.size() - name_room) break;
    if (note.n_type == NT_GNU_BUILD_ID && note.n_descsz > 0 &&
        notes.substr(0, note.n_namesz) == std::string_view("GNU", 4)) {
      return notes.substr(name_room, note.n_descsz);
    }
    notes.remove_prefix(std::min(notes.size(), name_room + round_up(note.n_descsz, align)));
  }
  return {};
}

size_t note_alignment(uint64_t segment_alignment) { return segment_alignment == 8 ? 8 : 4; }

// The running executable as the system loaded it: its load bias and program
// headers. The first object dl_iterate_phdr visits is the program itself,
// however it was started.
struct LoadedProgram {
  ElfW(Addr) bias = 0;
  const ElfW(Phdr)* headers = nullptr;
  ElfW(Half) count = 0;
};

LoadedProgram loaded_program() {
  LoadedProgram program;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        *static_cast<LoadedProgram*>(out) = {info->dlpi_addr, info->dlpi_phdr, info->dlpi_phnum};
        return 1;
      },
      &program);
  return program;
}

// The build id of the running executable, from its program headers as the
// system loaded them; empty when it has none.
const std::string& running_build_id() {
  static const std::string id = [] {
    const LoadedProgram program = loaded_program();
    for (ElfW(Half) i = 0; i < program.count; ++i) {
      const ElfW(Phdr)& segment = program.headers[i];
      if (segment.p_type != PT_NOTE) continue;
      const std::string_view notes(reinterpret_cast<const char*>(program.bias + segment.p_vaddr), segment.p_memsz);
      const std::string_view id = build_id_in_notes(notes, note_alignment(segment.p_align));
      if (!id.empty()) return std::string(id);
    }
    return std::string();
  }();
  return id;
}

// A file by its device and inode.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileKey&) const = default;
};

// The whole of a file of /proc, which says how long it is only once read
// (its size is 0); empty when it cannot be read.
std::string proc_file_text(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[16384];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n > 0) {
      text.append(block, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return text;
}

// The file mapped at `address` by the line of /proc/self/maps that covers
// it, with the path the system gives it (" (deleted)" after it once it is
// removed); none when no file is mapped there.
std::optional<std::pair<FileKey, std::string>> file_mapped_at(const std::string& maps, uintptr_t address) {
  for (size_t start = 0; start < maps.size();) {
    size_t end = maps.find('\n', start);
    if (end == std::string::npos) end = maps.size();
    const std::string line = maps.substr(start, end - start);
    start = end + 1;
    // "from-to perms offset major:minor inode   path"
    unsigned long from = 0, to = 0, inode = 0;
    unsigned major_number = 0, minor_number = 0;
    int path_at = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %*s %*x %x:%x %lu %n", &from, &to, &major_number, &minor_number, &inode,
                    &path_at) != 5 ||
        address < from || address >= to) {
      continue;
    }
    if (inode == 0) return std::nullopt;
    return std::pair{FileKey{makedev(major_number, minor_number), static_cast<ino_t>(inode)}, line.substr(path_at)};
  }
  return std::nullopt;
}

// The running executable's file as the system names it without reading it:
// the file mapped at the program's first loaded segment in /proc/self/maps
// (the program's own file even when it was started through the dynamic
// loader, where /proc/self/exe names the loader), and what a stat of
// /proc/self/exe reports when that names the same file (some file systems
// report another device to stat than to the map). Empty without /proc.
std::vector<FileKey> find_running_files() {
  std::vector<FileKey> found;
  const LoadedProgram program = loaded_program();
  const ElfW(Phdr)* first = std::find_if(program.headers, program.headers + program.count,
                                         [](const ElfW(Phdr)& segment) { return segment.p_type == PT_LOAD; });
  if (first == program.headers + program.count) return found;
  const std::string maps = proc_file_text("/proc/self/maps");
  const auto mapped = file_mapped_at(maps, program.bias + first->p_vaddr);
  if (!mapped) return found;
  const auto& [key, path] = *mapped;
  found.push_back(key);
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(kRunningExecutable, target.data(), target.size());
  struct stat st;
  if (length > 0 && target.substr(0, static_cast<size_t>(length)) == path && ::stat(kRunningExecutable, &st) == 0 &&
      st.st_ino == key.inode && st.st_dev != key.device) {
    found.push_back({st.st_dev, st.st_ino});
  }
  return found;
}

// Whether `st` is the running executable's own file; with the roads mutex
// held. Once found, the files are kept for the process's life (they cannot
// change); until then, /proc is asked again at each file judged.
bool is_running_file(const struct stat& st) {
  static std::vector<FileKey> files;
  if (files.empty()) files = find_running_files();
  return std::find(files.begin(), files.end(), FileKey{st.st_dev, st.st_ino}) != files.end();
}

// Exactly `size` bytes at `offset`; false on a short read or an error.
bool read_at(int fd, void* into, size_t size, uint64_t offset) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// The build id of the 64-bit little-endian ELF executable open on `fd`;
// empty when it is no such file or carries none.
std::string file_build_id(int fd) {
  Elf64_Ehdr header;
  if (!read_at(fd, &header, sizeof header, 0)) return {};
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || (header.e_type != ET_EXEC && header.e_type != ET_DYN) ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > kMaxProgramHeaders) {
    return {};
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!read_at(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff)) return {};
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type != PT_NOTE || segment.p_filesz > kMaxNoteBytes) continue;
    std::string notes(segment.p_filesz, '\0');
    if (!read_at(fd, notes.data(), notes.size(), segment.p_offset)) continue;
    const std::string_view id = build_id_in_notes(notes, note_alignment(segment.p_align));
    if (!id.empty()) return std::string(id);
  }
  return {};
}

// is_this_program, with the roads mutex held: the kept answer while the
// file is the one that was judged, else the file judged (once): by its
// identity when it is the running executable's own file, which needs no
// leave to read it, else by reading its build id.
bool is_this_program_locked(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const FileIdentity identity = identity_of(st);
  if (const auto kept = verdicts.find(path); kept != verdicts.end() && kept->second.identity == identity) {
    return kept->second.is_this;
  }
  bool is_this = false;
  if (is_running_file(st)) {
    is_this = ::access(path.c_str(), X_OK) == 0;
  } else {
    // Without waiting: a file swapped for a FIFO since the stat would hold
    // the open for ever, and one under a lease is left for another time.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat opened;
    const bool same = ::fstat(fd, &opened) == 0 && identity_of(opened) == identity;
    const std::string& own = running_build_id();
    is_this = same && !own.empty() && ::access(path.c_str(), X_OK) == 0 && file_build_id(fd) == own;
    ::close(fd);
    if (!same) return false;
  }
  if (verdicts.size() >= kMaxVerdicts) verdicts.clear();
  verdicts[path] = {identity, is_this};
  return is_this;
}

// The files a search through PATH for `name` tries, in order, each made
// absolute (an empty or relative directory is taken from the working
// directory of now, as the search would).
std::vector<std::string> search_path_candidates(const std::string& name) {
  const std::string dirs = env_get("PATH").value_or(kDefaultSearchPath);
  WorkingDirectory cwd;
  std::vector<std::string> files;
  for (size_t start = 0;;) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty directory is the working directory.
    std::string file = dir.empty() ? name : dir + "/" + name;
    if (file.front() != '/') file = cwd.join(file);
    if (!file.empty()) files.push_back(std::move(file));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return files;
}

}  // namespace

void note_running_executable(const char* started_as) {
  // A relative path is taken from the working directory of this moment,
  // the one the program was started in.
  WorkingDirectory cwd;
  auto absolute = [&cwd](const std::string& path) { return path.front() == '/' ? path : cwd.join(path); };
  std::vector<Road> found{{kRunningExecutable, false}};
  auto add = [&found](Road road) {
    if (!road.text.empty() && std::find(found.begin(), found.end(), road) == found.end()) {
      found.push_back(std::move(road));
    }
  };
  // The name the system was asked to start, as it was passed to exec.
  if (const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN)); started && *started) {
    add({absolute(started), false});
  }
  // Through the loader, argv[0] names the program, and a shell's search
  // through PATH leaves a bare name there.
  if (started_as != nullptr && *started_as != '\0') {
    const std::string name = started_as;
    add(name.find('/') != std::string::npos ? Road{absolute(name), false} : Road{name, true});
  }
  add({kSearchedName, true});
  const std::lock_guard lock(roads_mutex);
  roads = std::move(found);
  trusted = false;
  verdicts.clear();
}

void set_self_program(std::string path) {
  const std::lock_guard lock(roads_mutex);
  roads = {{std::move(path), false}};
  trusted = true;
  verdicts.clear();
}

bool self_program_declared() {
  const std::lock_guard lock(roads_mutex);
  return !roads.empty();
}

std::optional<std::string> self_program() {
  const std::lock_guard lock(roads_mutex);
  if (trusted) return roads.front().text;
  for (const Road& road : roads) {
    if (!road.searched) {
      if (is_this_program_locked(road.text)) return road.text;
      continue;
    }
    for (const std::string& file : search_path_candidates(road.text)) {
      if (is_this_program_locked(file)) return file;
    }
  }
  return std::nullopt;
}

bool is_this_program(const std::string& path) {
  const std::lock_guard lock(roads_mutex);
  return is_this_program_locked(path);
}

std::optional<CommandSpec> self_command(std::vector<std::string> words) {
  std::optional<std::string> program = self_program();
  if (!program) return std::nullopt;
  CommandSpec spec;
  spec.argv.reserve(words.size() + 1);
  spec.argv.push_back(std::move(*program));
  spec.argv.insert(spec.argv.end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
  return spec;
}

}  // namespace tovik
