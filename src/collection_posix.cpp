// tunetag-collection: every tune below one folder renamed into another by
// tunetag's rules and claim, in one process, with a trial, progress, a
// summary with reasons, a log and its undo.
#include "collection.h"
#include "collection_posix.h"
#include "host_posix.h"
#include "tune_title.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace {

// A growing array of bytes, of tunes or of anything plain; out of memory,
// it says so once and stays as it was.
struct bytes {
    char* data;
    std::size_t size;
    std::size_t room;
};

bool reserve(bytes* b, std::size_t more)
{
    if (b->size + more <= b->room)
        return true;
    std::size_t room = b->room == 0 ? 4096 : b->room;
    while (room < b->size + more)
        room *= 2;
    void* grown = std::realloc(b->data, room);
    if (grown == nullptr)
        return false;
    b->data = static_cast<char*>(grown);
    b->room = room;
    return true;
}

bool append(bytes* b, void const* data, std::size_t size)
{
    if (!reserve(b, size))
        return false;
    std::memcpy(b->data + b->size, data, size);
    b->size += size;
    return true;
}

// Why a tune keeps its name.
enum class keep_reason : unsigned char {
    none,
    taken_by_run,
    name_taken,
    separator,
    another_volume,
    cannot_hold,
    backslash,
    unreadable,
    refused,
};

enum class tune_state : unsigned char {
    pending,
    renamed,
    kept,
    // A second name of a tune in NAMED, left by a run that was killed
    // between its link and its unlink: the tune is left for the user.
    second_name,
};

struct tune {
    std::size_t path_at;
    std::size_t folder;
    std::uintmax_t device;
    std::uintmax_t inode;
    std::uintmax_t links;
    target_name target;
    tune_state state;
    keep_reason why;
    int error;
    std::size_t other;
};

struct folder {
    std::size_t path_at;
    // Why a name in it could not be removed, for a trial; 0 if it can.
    int access_error;
};

// An entry of NAMED as the run found it.
struct named_entry {
    std::size_t name_at;
    std::uintmax_t device;
    std::uintmax_t inode;
    std::uintmax_t links;
    bool empty;
};

// A file's sink for the summary.
struct file_sink {
    int fd;
    int error;
};

struct run_state {
    collection_options options;
    error_stream err;
    bytes paths;
    bytes tunes;
    bytes folders;
    bytes named;
    bytes unsearched;
    std::size_t* table;
    std::size_t table_size;
    // The start-up directory and "/", not shown in front of a relative
    // INCOMING.
    std::size_t display_skip;
    std::size_t named_path_at;
    std::uintmax_t named_device;
    bool named_exists;
    int named_fd;
    int named_access_error;
    volume_kind volume;
    bool folds_case;
    // Whether NAMED holds a file of more than one name, which a tune may be.
    bool links_matter;
    bool fat_names;
    bool needs_utf8;
    int log_fd;
    int log_error;
    file_sink summary;
    pthread_mutex_t lock;
    std::atomic<std::size_t> next;
    // The order in which tunes are taken, where it is not theirs.
    std::size_t* order;
    std::atomic<std::uint64_t> done;
    std::atomic<std::uint64_t> renamed;
    std::atomic<std::uint64_t> kept;
    std::atomic<int> stopping;
    sigset_t stop_set;
    bool progress;
    std::uint64_t started_ns;
    std::uint64_t last_check_ns;
    std::uint64_t earlier_renames;
};

tune* tune_at(run_state* r, std::size_t i)
{
    return reinterpret_cast<tune*>(r->tunes.data) + i;
}

std::size_t tune_count(run_state const* r)
{
    return r->tunes.size / sizeof(tune);
}

char const* path_of(run_state const* r, std::size_t at)
{
    return r->paths.data + at;
}

std::uint64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000U + static_cast<std::uint64_t>(ts.tv_nsec);
}

void say(error_stream err, std::string_view a, std::string_view b = {}, std::string_view c = {},
    std::string_view d = {}, std::string_view e = {})
{
    std::array<std::string_view, 6> const pieces = {collection_name, a, b, c, d, e};
    err.write(err.context, pieces.data(), pieces.size());
}

// A path as the summary and the messages show it: escaped.
struct shown_text {
    std::array<char, escaped_room(PATH_MAX) + 1> bytes;
    std::size_t size;
};

std::string_view shown(shown_text* out, std::string_view text)
{
    if (text.size() > PATH_MAX)
        text = slice(text, 0, PATH_MAX);
    out->size = escape_text(text, out->bytes.data());
    return {out->bytes.data(), out->size};
}

void say_error(error_stream err, std::string_view what, std::string_view path, int error)
{
    shown_text text{};
    say(err, ": ", what, shown(&text, path), ": ", strerror(error));
    std::string_view const newline = "\n";
    err.write(err.context, &newline, 1);
}

void write_all(int fd, char const* data, std::size_t size, int* error)
{
    while (size > 0) {
        ssize_t const n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void write_to_file(void* context, std::string_view const* pieces, std::size_t count)
{
    auto* sink = static_cast<file_sink*>(context);
    for (std::size_t i = 0; i < count && sink->error == 0; ++i)
        write_all(sink->fd, pieces[i].data(), pieces[i].size(), &sink->error);
}

bool stop_requested(run_state* r)
{
    if (r->stopping.load(std::memory_order_relaxed) != 0)
        return true;
    std::uint64_t const now = now_ns();
    constexpr std::uint64_t tenth_of_a_second = 100000000;
    if (now - r->last_check_ns < tenth_of_a_second)
        return false;
    r->last_check_ns = now;
    timespec const no_wait{0, 0};
    int const signal = sigtimedwait(&r->stop_set, nullptr, &no_wait);
    if (signal > 0) {
        r->stopping.store(signal);
        return true;
    }
    if (r->progress) {
        std::array<char, 160> line{};
        line[0] = '\r';
        std::size_t const total = tune_count(r);
        progress_counts const counts = {r->done.load(), total, r->renamed.load(), r->kept.load()};
        std::size_t n = 1 + format_progress(line.data() + 1, line.size() - 8, counts, r->options.trial,
                                seconds_left(counts.done, counts.total, now - r->started_ns));
        std::memcpy(line.data() + n, "\033[K", 3);
        n += 3;
        int ignored = 0;
        write_all(STDERR_FILENO, line.data(), n, &ignored);
    }
    return false;
}

void clear_progress(run_state const* r)
{
    if (!r->progress)
        return;
    int ignored = 0;
    write_all(STDERR_FILENO, "\r\033[K", 4, &ignored);
}

// Lengths of paths, as the arena keeps them NUL-terminated.
bool add_path(run_state* r, std::string_view text, std::size_t* at)
{
    *at = r->paths.size;
    return append(&r->paths, text.data(), text.size()) && append(&r->paths, "", 1);
}

std::size_t hash_key(std::string_view name, bool folds_case)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : name) {
        h ^= name_key_byte(static_cast<unsigned char>(c), folds_case);
        h *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(h);
}

bool same_key(std::string_view a, std::string_view b, bool folds_case)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (name_key_byte(static_cast<unsigned char>(a[i]), folds_case) !=
            name_key_byte(static_cast<unsigned char>(b[i]), folds_case))
            return false;
    return true;
}

// The tune of this run that took the name, if any; the table holds a
// tune's index plus one, 0 where a slot is free.
std::optional<std::size_t> table_find(run_state* r, std::string_view name, std::size_t** slot)
{
    *slot = nullptr;
    if (r->table == nullptr)
        return std::nullopt;
    std::size_t const mask = r->table_size - 1;
    for (std::size_t i = hash_key(name, r->folds_case) & mask;; i = (i + 1) & mask) {
        if (r->table[i] == 0) {
            *slot = &r->table[i];
            return std::nullopt;
        }
        tune const* t = tune_at(r, r->table[i] - 1);
        if (same_key(target_view(t->target), name, r->folds_case))
            return r->table[i] - 1;
    }
}

void keep(run_state* r, tune* t, keep_reason why, int error = 0, std::size_t other = 0)
{
    t->state = tune_state::kept;
    t->why = why;
    t->error = error;
    t->other = other;
    r->kept.fetch_add(1);
}

bool holds(std::string_view text, char c)
{
    return text.find(c) != std::string_view::npos;
}

void log_rename(run_state* r, char const* old_path, std::string_view name)
{
    if (r->log_fd < 0)
        return;
    std::string_view const old_view = old_path;
    std::string_view const named = path_of(r, r->named_path_at);
    bytes line{};
    bool const made = reserve(&line, escaped_room(old_view.size() + named.size() + name.size() + 1) + 2);
    if (!made) {
        if (r->log_error == 0)
            r->log_error = ENOMEM;
        r->stopping.store(-1);
        return;
    }
    line.size = escape_text(old_view, line.data);
    line.data[line.size++] = '\t';
    line.size += escape_text(named, line.data + line.size);
    line.data[line.size++] = '/';
    line.size += escape_text(name, line.data + line.size);
    line.data[line.size++] = '\n';
    int error = 0;
    write_all(r->log_fd, line.data, line.size, &error);
    std::free(line.data);
    if (error != 0) {
        // A rename that the log cannot undo must not be followed by more.
        if (r->log_error == 0)
            r->log_error = error;
        r->stopping.store(-1);
    }
}

void rename_one(run_state* r, std::size_t index, volume_kind* volume)
{
    tune* t = tune_at(r, index);
    if (t->state != tune_state::pending)
        return;
    char const* path = path_of(r, t->path_at);
    std::optional<host_file> file = host_open_tune(path);
    if (!file) {
        keep(r, t, keep_reason::unreadable, errno);
        return;
    }
    tune_title const title = read_tune_title(host_tune_reader(&*file));
    host_close(*file);
    std::optional<target_name> target = make_target_name(title_view(title), posix_path_syntax);
    if (!target) {
        keep(r, t, keep_reason::separator);
        return;
    }
    t->target = *target;
    std::string_view const name = target_view(t->target);
    if (t->device != r->named_device) {
        keep(r, t, keep_reason::another_volume);
        return;
    }
    if (volume->backslash_separates && holds(name, '\\')) {
        keep(r, t, keep_reason::backslash);
        return;
    }
    std::size_t* slot = nullptr;
    pthread_mutex_lock(&r->lock);
    std::optional<std::size_t> const taker = table_find(r, name, &slot);
    pthread_mutex_unlock(&r->lock);
    if (taker) {
        keep(r, t, keep_reason::taken_by_run, 0, *taker);
        return;
    }
    if (r->options.trial) {
        // What the run would be told, asked of the real NAMED without
        // changing it.
        int const folder_error = reinterpret_cast<folder*>(r->folders.data)[t->folder].access_error;
        if (r->fat_names && fat_refuses_name(name, r->needs_utf8)) {
            keep(r, t, keep_reason::cannot_hold);
            return;
        }
        if (r->named_access_error != 0 || folder_error != 0) {
            keep(r, t, keep_reason::refused, r->named_access_error != 0 ? r->named_access_error : folder_error);
            return;
        }
        if (r->named_exists) {
            struct stat st {};
            if (fstatat(r->named_fd, t->target.bytes.data(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                keep(r, t, keep_reason::name_taken);
                return;
            }
            if (errno != ENOENT) {
                keep(r, t, keep_reason::refused, errno);
                return;
            }
        }
        pthread_mutex_lock(&r->lock);
        std::optional<std::size_t> const first = table_find(r, name, &slot);
        if (!first)
            *slot = index + 1;
        pthread_mutex_unlock(&r->lock);
        if (first) {
            keep(r, t, keep_reason::taken_by_run, 0, *first);
            return;
        }
        t->state = tune_state::renamed;
        r->renamed.fetch_add(1);
        return;
    }
    // A name that is there spares the claim its refusal. Asking also leaves
    // the NFS client a negative entry of a free name, which it trusts for
    // the create that follows, so that the directory's lock, which every
    // create in it waits for, is held for the link's call to the server
    // alone, not for a lookup besides.
    struct stat st {};
    if (fstatat(AT_FDCWD, t->target.bytes.data(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        keep(r, t, keep_reason::name_taken);
        return;
    }
    rename_outcome const outcome = posix_rename_noreplace_on(posix_system_calls(), volume, path, t->target.bytes.data());
    int const error = errno;
    if (outcome == rename_outcome::renamed) {
        pthread_mutex_lock(&r->lock);
        if (!table_find(r, name, &slot))
            *slot = index + 1;
        log_rename(r, path, name);
        pthread_mutex_unlock(&r->lock);
        t->state = tune_state::renamed;
        r->renamed.fetch_add(1);
    } else if (outcome == rename_outcome::target_exists) {
        keep(r, t, keep_reason::name_taken);
    } else if (error == EXDEV) {
        keep(r, t, keep_reason::another_volume);
    } else if (r->fat_names && fat_refuses_name(name, r->needs_utf8)) {
        keep(r, t, keep_reason::cannot_hold);
    } else {
        keep(r, t, keep_reason::refused, error);
    }
}

void work(run_state* r, bool watching)
{
    // Each worker learns of the volume on its own.
    volume_kind volume = r->volume;
    for (;;) {
        if (watching ? stop_requested(r) : r->stopping.load(std::memory_order_relaxed) != 0)
            return;
        std::size_t const i = r->next.fetch_add(1);
        if (i >= tune_count(r))
            return;
        rename_one(r, r->order != nullptr ? r->order[i] : i, &volume);
        r->done.fetch_add(1);
    }
}

void* worker(void* context)
{
    work(static_cast<run_state*>(context), false);
    return nullptr;
}

int compare_names(void const* a, void const* b)
{
    return std::strcmp(*static_cast<char const* const*>(a), *static_cast<char const* const*>(b));
}

// The tunes below the folder path (of size bytes in the buffer), in the
// order of their names' bytes, not following symbolic links; folders that
// cannot be read are noted. False when memory runs out or a stop came.
bool walk(run_state* r, std::array<char, PATH_MAX>* path, std::size_t size)
{
    if (stop_requested(r))
        return false;
    int const fd = open(path->data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat folder_st {};
    DIR* dir = fd < 0 || fstat(fd, &folder_st) != 0 ? nullptr : fdopendir(fd);
    // A file is on its folder's volume; one that a mount puts there is
    // told by the rename's EXDEV.
    auto const here_device = folder_st.st_dev;
    if (dir == nullptr) {
        int const error = errno;
        if (fd >= 0)
            close(fd);
        std::size_t at = 0;
        std::array<std::size_t, 2> const note = {0, static_cast<std::size_t>(error)};
        return add_path(r, std::string_view(path->data(), size), &at) &&
            append(&r->unsearched, &at, sizeof at) && append(&r->unsearched, &note[1], sizeof note[1]);
    }
    std::size_t folder_index = r->folders.size / sizeof(folder);
    folder here{};
    if (!add_path(r, std::string_view(path->data(), size), &here.path_at)) {
        closedir(dir);
        return false;
    }
    if (r->options.trial) {
        // Removing the old name needs the folder's write permission, and in
        // a sticky folder the file's or the folder's ownership.
        struct stat st {};
        if (faccessat(AT_FDCWD, path->data(), W_OK | X_OK, AT_EACCESS) != 0)
            here.access_error = errno;
        else if (fstatat(AT_FDCWD, path->data(), &st, 0) == 0 && (st.st_mode & S_ISVTX) != 0 && st.st_uid != geteuid() &&
            geteuid() != 0)
            here.access_error = -1;
    }
    if (!append(&r->folders, &here, sizeof here)) {
        closedir(dir);
        return false;
    }
    bytes names{};
    bytes list{};
    bool ok = true;
    errno = 0;
    while (dirent const* entry = readdir(dir)) {
        std::string_view const name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Each name follows its entry's type, as the folder gives it.
        auto const type = static_cast<char>(entry->d_type);
        std::size_t const at = names.size + 1;
        if (!append(&names, &type, 1) || !append(&names, name.data(), name.size() + 1) ||
            !append(&list, &at, sizeof at)) {
            ok = false;
            break;
        }
    }
    closedir(dir);
    std::size_t const count = list.size / sizeof(std::size_t);
    auto* pointers = reinterpret_cast<char const**>(list.data);
    // The offsets become pointers once the names have stopped growing.
    for (std::size_t i = 0; ok && i < count; ++i)
        pointers[i] = names.data + reinterpret_cast<std::size_t*>(list.data)[i];
    if (ok && count > 1)
        std::qsort(pointers, count, sizeof(char const*), compare_names);
    for (std::size_t i = 0; ok && i < count; ++i) {
        std::size_t const length = std::strlen(pointers[i]);
        if (size + 1 + length >= path->size()) {
            std::size_t at = 0;
            std::array<std::size_t, 1> const error = {ENAMETOOLONG};
            ok = add_path(r, std::string_view(path->data(), size), &at) && append(&r->unsearched, &at, sizeof at) &&
                append(&r->unsearched, error.data(), sizeof error[0]);
            continue;
        }
        (*path)[size] = '/';
        std::memcpy(path->data() + size + 1, pointers[i], length + 1);
        // The folder's own type for an entry spares a call a tune; where
        // it gives none, or the tune's links matter, the entry is asked.
        struct stat st {};
        unsigned char const type = static_cast<unsigned char>(pointers[i][-1]);
        if (type == DT_DIR) {
            st.st_mode = S_IFDIR;
        } else if (type == DT_REG && !r->links_matter) {
            st.st_mode = S_IFREG;
            st.st_dev = here_device;
            st.st_nlink = 1;
        } else if (fstatat(AT_FDCWD, path->data(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            (*path)[size] = '\0';
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            ok = walk(r, path, size + 1 + length);
        } else if (S_ISREG(st.st_mode) && is_tune_name(pointers[i])) {
            tune t{};
            t.folder = folder_index;
            t.device = static_cast<std::uintmax_t>(st.st_dev);
            t.inode = static_cast<std::uintmax_t>(st.st_ino);
            t.links = static_cast<std::uintmax_t>(st.st_nlink);
            t.state = tune_state::pending;
            ok = add_path(r, std::string_view(path->data(), size + 1 + length), &t.path_at) &&
                append(&r->tunes, &t, sizeof t);
        }
        (*path)[size] = '\0';
    }
    std::free(names.data);
    std::free(list.data);
    return ok;
}

// NAMED's entries, for its leftovers; false when memory runs out.
bool scan_named(run_state* r)
{
    if (!r->named_exists)
        return true;
    int const fd = openat(r->named_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0)
            close(fd);
        return true;
    }
    bool ok = true;
    while (dirent const* entry = readdir(dir)) {
        struct stat st {};
        if (fstatat(r->named_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (st.st_size != 0 && st.st_nlink < 2)
            continue;
        r->links_matter = r->links_matter || st.st_nlink > 1;
        named_entry e{};
        e.device = static_cast<std::uintmax_t>(st.st_dev);
        e.inode = static_cast<std::uintmax_t>(st.st_ino);
        e.links = static_cast<std::uintmax_t>(st.st_nlink);
        e.empty = st.st_size == 0;
        if (!add_path(r, entry->d_name, &e.name_at) || !append(&r->named, &e, sizeof e)) {
            ok = false;
            break;
        }
    }
    closedir(dir);
    return ok;
}

// Tunes that NAMED holds under a second name: a killed run's link.
void mark_second_names(run_state* r)
{
    std::size_t const entries = r->named.size / sizeof(named_entry);
    auto const* named = reinterpret_cast<named_entry const*>(r->named.data);
    for (std::size_t i = 0; i < tune_count(r); ++i) {
        tune* t = tune_at(r, i);
        if (t->links < 2)
            continue;
        for (std::size_t k = 0; k < entries; ++k) {
            if (named[k].links > 1 && named[k].device == t->device && named[k].inode == t->inode) {
                t->state = tune_state::second_name;
                t->other = k;
                r->done.fetch_add(1);
                break;
            }
        }
    }
}

// Whether names that differ in case are one name in NAMED: a name there,
// or NAMED's own name in its parent, asked for in the other case.
bool probe_folds_case(run_state* r, char const* named_path)
{
    auto const* named = reinterpret_cast<named_entry const*>(r->named.data);
    (void)named;
    int const fd = openat(r->named_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    bool folds = false;
    bool asked = false;
    while (dirent const* entry = readdir(dir)) {
        std::array<char, NAME_MAX + 1> other{};
        std::size_t const length = std::strlen(entry->d_name);
        bool changed = false;
        for (std::size_t i = 0; i < length && i < NAME_MAX; ++i) {
            char c = entry->d_name[i];
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
                changed = true;
            } else if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
                changed = true;
            }
            other[i] = c;
        }
        if (!changed)
            continue;
        struct stat a {};
        struct stat b {};
        asked = true;
        folds = fstatat(r->named_fd, entry->d_name, &a, AT_SYMLINK_NOFOLLOW) == 0 &&
            fstatat(r->named_fd, other.data(), &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_ino == b.st_ino &&
            a.st_dev == b.st_dev;
        break;
    }
    closedir(dir);
    (void)named_path;
    return asked && folds;
}

// What NAMED's file system is, where the run asks its rules of the kernel:
// FAT and exFAT fold case and hold fewer names; SMB folds case.
void learn_named_volume(run_state* r, char const* named_path)
{
#if defined(__linux__)
    struct statfs fs {};
    if (fstatfs(r->named_fd, &fs) == 0) {
        auto const type = static_cast<std::uint32_t>(static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL);
        constexpr std::uint32_t msdos_magic = 0x4d44;
        constexpr std::uint32_t exfat_magic = 0x2011BAB0;
        constexpr std::uint32_t cifs_magic = 0xFF534D42;
        constexpr std::uint32_t smb2_magic = 0xFE534D42;
        constexpr std::uint32_t ntfs3_magic = 0x7366746e;
        r->fat_names = type == msdos_magic || type == exfat_magic;
        r->needs_utf8 = type == exfat_magic;
        r->folds_case = r->fat_names || type == cifs_magic || type == smb2_magic || type == ntfs3_magic;
    }
#endif
    if (!r->folds_case && r->named_exists)
        r->folds_case = probe_folds_case(r, named_path);
}

// Makes the folder and those above it that are missing.
bool make_folders(std::array<char, PATH_MAX>* path, std::size_t size)
{
    for (std::size_t i = 1; i <= size; ++i) {
        if (i < size && (*path)[i] != '/')
            continue;
        char const saved = (*path)[i];
        (*path)[i] = '\0';
        int const made = mkdir(path->data(), 0777);
        int const error = errno;
        (*path)[i] = saved;
        if (made != 0 && error != EEXIST)
            return false;
    }
    struct stat st {};
    return stat(path->data(), &st) == 0 && S_ISDIR(st.st_mode) ? true : (errno = ENOTDIR, false);
}

bool copy_path(std::array<char, PATH_MAX>* out, std::size_t* size, std::string_view prefix, std::string_view rest)
{
    bool const slash = !prefix.empty() && prefix.back() != '/';
    std::size_t const total = prefix.size() + (slash ? 1 : 0) + rest.size();
    if (total >= out->size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out->data(), prefix.data(), prefix.size());
    std::size_t n = prefix.size();
    if (slash)
        (*out)[n++] = '/';
    std::memcpy(out->data() + n, rest.data(), rest.size());
    n += rest.size();
    // A trailing slash would give every path below it two.
    while (n > 1 && (*out)[n - 1] == '/')
        --n;
    (*out)[n] = '\0';
    *size = n;
    return true;
}

std::string_view reason_text(run_state* r, tune const* t, shown_text* other)
{
    switch (t->why) {
    case keep_reason::taken_by_run:
        return shown(other, path_of(r, tune_at(r, t->other)->path_at) + r->display_skip);
    case keep_reason::name_taken:
        return "name taken";
    case keep_reason::separator:
        return "title with a separator";
    case keep_reason::another_volume:
        return "another volume";
    case keep_reason::cannot_hold:
        return "a name that this volume cannot hold";
    case keep_reason::backslash:
        return "a name with \\, which the server takes as a separator";
    case keep_reason::unreadable:
    case keep_reason::refused:
        return t->error > 0 ? strerror(t->error) : "Operation not permitted";
    case keep_reason::none:
        break;
    }
    return "kept";
}

void write_summary(run_state* r, error_stream out, bool stopped)
{
    std::array<char, 24> renamed{};
    std::array<char, 24> kept{};
    std::array<char, 24> earlier{};
    std::array<char, 24> left{};
    auto decimal = [](std::array<char, 24>* buffer, std::uint64_t n) {
        std::size_t i = buffer->size();
        do {
            (*buffer)[--i] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        return std::string_view(buffer->data() + i, buffer->size() - i);
    };
    bool const trial = r->options.trial;
    std::array<std::string_view, 9> head = {trial ? "would rename: " : "renamed: ", decimal(&renamed, r->renamed.load()),
        trial ? ", would keep their names: " : ", kept their names: ", decimal(&kept, r->kept.load()), "", "", "", "",
        "\n"};
    if (r->earlier_renames > 0) {
        head[4] = ", renamed by earlier runs of the log: ";
        head[5] = decimal(&earlier, r->earlier_renames);
    }
    if (stopped) {
        head[6] = ", stopped with tunes left: ";
        head[7] = decimal(&left, tune_count(r) - r->done.load());
    }
    out.write(out.context, head.data(), head.size());
    for (std::size_t i = 0; i < tune_count(r); ++i) {
        tune* t = tune_at(r, i);
        shown_text path{};
        shown_text other{};
        if (t->state == tune_state::kept) {
            if (t->why == keep_reason::name_taken) {
                std::size_t* slot = nullptr;
                std::optional<std::size_t> const taker = table_find(r, target_view(t->target), &slot);
                if (taker && *taker != i) {
                    t->why = keep_reason::taken_by_run;
                    t->other = *taker;
                }
            }
            std::string_view const why = reason_text(r, t, &other);
            std::array<std::string_view, 6> const line = {trial ? "would keep: " : "kept: ",
                shown(&path, path_of(r, t->path_at) + r->display_skip), ": ",
                t->why == keep_reason::taken_by_run ? "taken by " : t->why == keep_reason::refused ? "refused: " : t->why == keep_reason::unreadable ? "cannot be read: " : "",
                why, "\n"};
            out.write(out.context, line.data(), line.size());
        } else if (t->state == tune_state::second_name) {
            auto const* named = reinterpret_cast<named_entry const*>(r->named.data);
            std::array<std::string_view, 6> const line = {"leftover: ",
                shown(&path, path_of(r, t->path_at) + r->display_skip), ": also named ",
                shown(&other, path_of(r, named[t->other].name_at)), " in NAMED; remove this name\n", ""};
            out.write(out.context, line.data(), line.size());
        }
    }
    auto const* named = reinterpret_cast<named_entry const*>(r->named.data);
    for (std::size_t k = 0; k < r->named.size / sizeof(named_entry); ++k) {
        if (!named[k].empty)
            continue;
        shown_text name{};
        std::array<std::string_view, 3> const line = {"leftover: ", shown(&name, path_of(r, named[k].name_at)),
            " in NAMED: an empty file, the claim of a run that was killed; remove it\n"};
        out.write(out.context, line.data(), line.size());
    }
    auto const* unsearched = reinterpret_cast<std::size_t const*>(r->unsearched.data);
    for (std::size_t k = 0; k + 1 < r->unsearched.size / sizeof(std::size_t); k += 2) {
        shown_text path{};
        std::array<std::string_view, 4> const line = {"not searched: ",
            shown(&path, path_of(r, unsearched[k]) + r->display_skip), ": ",
            strerror(static_cast<int>(unsearched[k + 1]))};
        std::string_view const newline = "\n";
        out.write(out.context, line.data(), line.size());
        out.write(out.context, &newline, 1);
    }
}

// The renames that an existing log holds, so that a rerun's summary
// counts the whole job.
std::uint64_t count_log_lines(int fd)
{
    std::uint64_t lines = 0;
    std::array<char, 65536> buffer{};
    off_t at = 0;
    for (;;) {
        ssize_t const n = pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            lines += buffer[static_cast<std::size_t>(i)] == '\n' ? 1U : 0U;
        at += n;
    }
    return lines > 0 ? lines - 1 : 0;
}

// In jobs, the tunes are taken from each folder in turn: the first of
// every folder, then the second of every folder, and so on, since each
// removal of an old name waits for the one before it in the same folder.
bool take_folders_in_turn(run_state* r)
{
    std::size_t const count = tune_count(r);
    std::size_t const folders = r->folders.size / sizeof(folder);
    // rank: each tune's place among its folder's tunes; seen: each folder's
    // tunes so far; start: where each place begins in the order.
    auto* rank = static_cast<std::size_t*>(std::calloc(2 * count + folders + 2, sizeof(std::size_t)));
    r->order = static_cast<std::size_t*>(std::calloc(count + 1, sizeof(std::size_t)));
    if (rank == nullptr || r->order == nullptr) {
        std::free(rank);
        return false;
    }
    std::size_t* start = rank + count;
    std::size_t* seen = start + count + 1;
    for (std::size_t i = 0; i < count; ++i) {
        rank[i] = seen[tune_at(r, i)->folder]++;
        ++start[rank[i] + 1];
    }
    for (std::size_t place = 1; place <= count; ++place)
        start[place] += start[place - 1];
    for (std::size_t i = 0; i < count; ++i)
        r->order[start[rank[i]]++] = i;
    std::free(rank);
    return true;
}

bool inside(std::string_view inner, std::string_view outer)
{
    if (outer == "/")
        return true;
    return inner.size() >= outer.size() && slice(inner, 0, outer.size()) == outer &&
        (inner.size() == outer.size() || inner[outer.size()] == '/');
}

void usage(error_stream err)
{
    std::array<std::string_view, 1> const text = {
        "Usage: tunetag-collection [--trial] [--jobs N] [--log FILE] [--summary FILE] INCOMING NAMED\n"
        "       tunetag-collection --undo LOG [--summary FILE]\n"
        "Renames every tune file (*.sid) below INCOMING to its tune title plus .dat in NAMED, as tunetag does.\n"};
    err.write(err.context, text.data(), text.size());
}

struct cleanup {
    run_state* r;
    int start_fd;
    sigset_t old_mask;
};

void finish(cleanup* c)
{
    run_state* r = c->r;
    std::free(r->paths.data);
    std::free(r->tunes.data);
    std::free(r->folders.data);
    std::free(r->named.data);
    std::free(r->unsearched.data);
    std::free(r->table);
    std::free(r->order);
    if (r->named_fd >= 0)
        close(r->named_fd);
    if (r->log_fd >= 0)
        close(r->log_fd);
    if (r->summary.fd >= 0)
        close(r->summary.fd);
    pthread_mutex_destroy(&r->lock);
    if (c->start_fd >= 0) {
        if (fchdir(c->start_fd) != 0) {
            // Nothing more can be done: the start-up directory is gone.
        }
        close(c->start_fd);
    }
    pthread_sigmask(SIG_SETMASK, &c->old_mask, nullptr);
}

int open_summary(run_state* r, file_sink* sink)
{
    if (r->options.summary == nullptr)
        return 0;
    sink->fd = open(r->options.summary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (sink->fd < 0) {
        say_error(r->err, "cannot write the summary: ", r->options.summary, errno);
        return -1;
    }
    return 0;
}

int run_collection(run_state* r)
{
    collection_options const& o = r->options;
    std::array<char, PATH_MAX> start{};
    if (getcwd(start.data(), start.size()) == nullptr) {
        say_error(r->err, "cannot tell the current folder: ", ".", errno);
        return collection_failed;
    }
    std::string_view const start_view = start.data();
    std::array<char, PATH_MAX> incoming{};
    std::size_t incoming_size = 0;
    bool const relative = o.incoming[0] != '/';
    if (!copy_path(&incoming, &incoming_size, relative ? start_view : std::string_view{}, o.incoming)) {
        say_error(r->err, "cannot read INCOMING: ", o.incoming, errno);
        return collection_failed;
    }
    if (relative)
        r->display_skip = start_view.size() + (start_view.back() == '/' ? 0 : 1);
    struct stat incoming_st {};
    if (stat(incoming.data(), &incoming_st) != 0 || !S_ISDIR(incoming_st.st_mode)) {
        int const error = S_ISDIR(incoming_st.st_mode) || incoming_st.st_mode == 0 ? errno : ENOTDIR;
        say_error(r->err, "cannot read INCOMING: ", o.incoming, error);
        return collection_failed;
    }
    std::array<char, PATH_MAX> incoming_real{};
    std::array<char, PATH_MAX> named_real{};
    if (realpath(incoming.data(), incoming_real.data()) == nullptr) {
        say_error(r->err, "cannot read INCOMING: ", o.incoming, errno);
        return collection_failed;
    }
    std::array<char, PATH_MAX> named{};
    std::size_t named_size = 0;
    if (!copy_path(&named, &named_size, o.named[0] == '/' ? std::string_view{} : start_view, o.named)) {
        say_error(r->err, "cannot make NAMED: ", o.named, errno);
        return collection_failed;
    }
    // The nearest folder of NAMED's path that is there: NAMED itself, or
    // where the run would make it. A NAMED inside INCOMING is refused
    // before any folder of it is made.
    std::array<char, PATH_MAX> existing = named;
    std::size_t existing_size = named_size;
    struct stat named_st {};
    while (stat(existing.data(), &named_st) != 0 && existing_size > 1) {
        while (existing_size > 1 && existing[existing_size - 1] != '/')
            --existing_size;
        existing_size = existing_size > 1 ? existing_size - 1 : 1;
        existing[existing_size] = '\0';
    }
    r->named_exists = existing_size == named_size;
    auto named_inside = [&]() {
        if (realpath(existing.data(), named_real.data()) == nullptr)
            return false;
        if (!inside(named_real.data(), incoming_real.data()))
            return false;
        shown_text a{};
        shown_text b{};
        say(r->err, ": NAMED is inside INCOMING, where its tunes would be found again: ", shown(&a, o.named), " in ",
            shown(&b, o.incoming), "\n");
        return true;
    };
    if (named_inside())
        return collection_failed;
    // A NAMED that cannot be made is told before anything is made.
    if (!S_ISDIR(named_st.st_mode) || (!r->named_exists && faccessat(AT_FDCWD, existing.data(), W_OK | X_OK, AT_EACCESS) != 0)) {
        say_error(r->err, "cannot make NAMED: ", o.named, S_ISDIR(named_st.st_mode) ? errno : ENOTDIR);
        return collection_failed;
    }
    // The log and the summary are named from the start-up folder, and made
    // only once the folders have passed.
    if (o.log != nullptr) {
        r->log_fd = open(o.log, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
        struct stat st {};
        if (r->log_fd < 0 || fstat(r->log_fd, &st) != 0) {
            say_error(r->err, "cannot write the log: ", o.log, errno);
            return collection_failed;
        }
        if (st.st_size == 0) {
            int error = 0;
            write_all(r->log_fd, log_header.data(), log_header.size(), &error);
            if (error != 0) {
                say_error(r->err, "cannot write the log: ", o.log, error);
                return collection_failed;
            }
        } else {
            r->earlier_renames = count_log_lines(r->log_fd);
        }
    }

    if (open_summary(r, &r->summary) != 0)
        return collection_failed;
    if (!o.trial) {
        if (!make_folders(&named, named_size)) {
            say_error(r->err, "cannot make NAMED: ", o.named, errno);
            return collection_failed;
        }
        existing = named;
        existing_size = named_size;
        r->named_exists = true;
        // A path through ".." may lead inside only once its folders are there.
        if (named_inside())
            return collection_failed;
    }
    if (realpath(existing.data(), named_real.data()) == nullptr || stat(existing.data(), &named_st) != 0) {
        say_error(r->err, "cannot make NAMED: ", o.named, errno);
        return collection_failed;
    }
    if (!S_ISDIR(named_st.st_mode)) {
        say_error(r->err, "cannot make NAMED: ", o.named, ENOTDIR);
        return collection_failed;
    }
    r->named_device = static_cast<std::uintmax_t>(named_st.st_dev);
    r->named_fd = open(existing.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (r->named_fd < 0) {
        say_error(r->err, "cannot make NAMED: ", o.named, errno);
        return collection_failed;
    }
    if (o.trial && faccessat(r->named_fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        r->named_access_error = errno;
        if (!r->named_exists) {
            say_error(r->err, "cannot make NAMED: ", o.named, errno);
            return collection_failed;
        }
    }
    if (!add_path(r, named_real.data(), &r->named_path_at))
        return collection_failed;
    if (!o.trial && fchdir(r->named_fd) != 0) {
        say_error(r->err, "cannot make NAMED: ", o.named, errno);
        return collection_failed;
    }
    // The volume's rules, asked once for the whole run.
    if (fchdir(r->named_fd) == 0) {
        r->volume = posix_system_calls().current_volume();
        if (o.trial && fchdir(r->named_fd) == 0 && chdir(start.data()) != 0) {
            say_error(r->err, "cannot tell the current folder: ", ".", errno);
            return collection_failed;
        }
    }
    learn_named_volume(r, named_real.data());

    r->started_ns = now_ns();
    r->last_check_ns = r->started_ns;
    // A stop during the search renames nothing, and the summary says so.
    bool const walked = scan_named(r) && walk(r, &incoming, incoming_size);
    if (!walked && r->stopping.load() <= 0) {
        clear_progress(r);
        say(r->err, ": out of memory\n");
        return collection_failed;
    }
    if (walked && tune_count(r) == 0) {
        clear_progress(r);
        shown_text a{};
        say(r->err, ": no tunes (*.sid) below ", shown(&a, o.incoming), "\n");
        return collection_failed;
    }
    if (walked) {
        mark_second_names(r);
        r->table_size = 1;
        while (r->table_size < 2 * tune_count(r) + 2)
            r->table_size *= 2;
        r->table = static_cast<std::size_t*>(std::calloc(r->table_size, sizeof(std::size_t)));
        if (r->table == nullptr) {
            say(r->err, ": out of memory\n");
            return collection_failed;
        }
        if (o.jobs > 1 && !take_folders_in_turn(r)) {
            say(r->err, ": out of memory\n");
            return collection_failed;
        }
        std::array<pthread_t, max_jobs> threads{};
        unsigned started = 0;
        for (unsigned i = 1; i < o.jobs; ++i) {
            if (pthread_create(&threads[started], nullptr, worker, r) != 0)
                break;
            ++started;
        }
        work(r, true);
        for (unsigned i = 0; i < started; ++i)
            pthread_join(threads[i], nullptr);
    }
    clear_progress(r);
    // A signal that came while the last tunes were under way stops nothing.
    bool const stopped = !walked || r->done.load() < tune_count(r);
    timespec const no_wait{0, 0};
    while (sigtimedwait(&r->stop_set, nullptr, &no_wait) > 0) {
    }
    error_stream out = r->summary.fd >= 0 ? error_stream{&r->summary, write_to_file} : r->err;
    write_summary(r, out, stopped);
    if (r->summary.error != 0) {
        say_error(r->err, "cannot write the summary: ", o.summary, r->summary.error);
        return collection_failed;
    }
    if (r->log_error != 0) {
        say_error(r->err, "stopped, since the log cannot be written: ", o.log, r->log_error);
        return collection_failed;
    }
    if (stopped && r->stopping.load() > 0)
        return collection_stopped_base + r->stopping.load();
    return stopped ? collection_failed : collection_done;
}

// Puts each tune of the log back under its old path, newest first.
int undo_collection(run_state* r)
{
    collection_options const& o = r->options;
    int const fd = open(o.undo, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        say_error(r->err, "cannot read the log: ", o.undo, errno);
        return collection_failed;
    }
    bytes log{};
    std::array<char, 65536> buffer{};
    for (;;) {
        ssize_t const n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            say_error(r->err, "cannot read the log: ", o.undo, errno);
            close(fd);
            std::free(log.data);
            return collection_failed;
        }
        if (n == 0)
            break;
        if (!append(&log, buffer.data(), static_cast<std::size_t>(n))) {
            say(r->err, ": out of memory\n");
            close(fd);
            std::free(log.data);
            return collection_failed;
        }
    }
    close(fd);
    std::string_view const text(log.data == nullptr ? "" : log.data, log.size);
    if (slice(text, 0, log_header.size()) != log_header) {
        shown_text a{};
        say(r->err, ": not a log of tunetag-collection: ", shown(&a, o.undo), "\n");
        std::free(log.data);
        return collection_failed;
    }
    if (open_summary(r, &r->summary) != 0) {
        std::free(log.data);
        return collection_failed;
    }
    error_stream out = r->summary.fd >= 0 ? error_stream{&r->summary, write_to_file} : r->err;
    bytes kept_lines{};
    std::uint64_t restored = 0;
    std::uint64_t kept = 0;
    bool torn = false;
    int stop = 0;
    std::size_t end = text.size();
    if (end > log_header.size() && text[end - 1] != '\n') {
        torn = true;
        end = text.rfind('\n', end - 1) + 1;
    }
    while (end > log_header.size()) {
        timespec const no_wait{0, 0};
        int const signal = sigtimedwait(&r->stop_set, nullptr, &no_wait);
        if (signal > 0) {
            stop = signal;
            break;
        }
        std::size_t const begin = text.rfind('\n', end - 2) + 1;
        std::string_view const line = slice(text, begin, end - 1 - begin);
        end = begin;
        std::array<char, PATH_MAX + 1> old_path{};
        std::array<char, PATH_MAX + 1> new_path{};
        std::optional<log_record> record = split_log_line(line);
        std::optional<std::size_t> old_size;
        std::optional<std::size_t> new_size;
        char const* why = nullptr;
        if (record && record->old_path.size() <= PATH_MAX && record->new_path.size() <= PATH_MAX) {
            old_size = unescape_text(record->old_path, old_path.data());
            new_size = unescape_text(record->new_path, new_path.data());
        }
        std::size_t slash = 0;
        if (!old_size || !new_size || *old_size >= PATH_MAX || *new_size >= PATH_MAX || old_path[0] != '/' ||
            new_path[0] != '/' || (slash = std::string_view(old_path.data(), *old_size).rfind('/')) + 1 == *old_size) {
            why = "not a line of this log";
        } else {
            struct stat st {};
            if (lstat(new_path.data(), &st) != 0) {
                why = errno == ENOENT ? "gone" : strerror(errno);
            } else if (!S_ISREG(st.st_mode)) {
                why = "not a file";
            } else {
                std::array<char, PATH_MAX> folder{};
                std::size_t folder_size = slash == 0 ? 1 : slash;
                std::memcpy(folder.data(), old_path.data(), folder_size);
                folder[folder_size] = '\0';
                if (!make_folders(&folder, folder_size) || chdir(folder.data()) != 0) {
                    why = strerror(errno);
                } else {
                    rename_outcome const outcome = posix_rename_noreplace(posix_system_calls(), new_path.data(), old_path.data() + slash + 1);
                    int const error = errno;
                    if (outcome == rename_outcome::renamed)
                        ++restored;
                    else
                        why = outcome == rename_outcome::target_exists ? "its old name is taken" : error == EXDEV ? "another volume" : strerror(error);
                }
            }
        }
        if (why != nullptr) {
            ++kept;
            shown_text a{};
            std::string_view const shown_line = record ? std::string_view(record->new_path) : shown(&a, line);
            std::string_view const why_view = why;
            if (!append(&kept_lines, "kept: ", 6) || !append(&kept_lines, shown_line.data(), shown_line.size()) ||
                !append(&kept_lines, ": ", 2) || !append(&kept_lines, why_view.data(), why_view.size()) ||
                !append(&kept_lines, "\n", 1))
                break;
        }
    }
    std::array<char, 24> a{};
    std::array<char, 24> b{};
    auto decimal = [](std::array<char, 24>* buf, std::uint64_t n) {
        std::size_t i = buf->size();
        do {
            (*buf)[--i] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        return std::string_view(buf->data() + i, buf->size() - i);
    };
    std::array<std::string_view, 7> const head = {"restored: ", decimal(&a, restored), ", kept where they are: ",
        decimal(&b, kept), stop != 0 ? ", stopped with renames left to undo" : "",
        torn ? ", and the log's last line is torn (its rename may not have taken place)" : "", "\n"};
    out.write(out.context, head.data(), head.size());
    std::string_view const lines(kept_lines.data == nullptr ? "" : kept_lines.data, kept_lines.size);
    out.write(out.context, &lines, 1);
    if (r->summary.error != 0) {
        say_error(r->err, "cannot write the summary: ", o.summary, r->summary.error);
        stop = stop != 0 ? stop : -collection_stopped_base + collection_failed;
    }
    std::free(kept_lines.data);
    std::free(log.data);
    return stop != 0 ? collection_stopped_base + stop : collection_done;
}

} // namespace

int collection_main(int argc, char const* const* argv, error_stream err)
{
    collection_command const command = parse_collection_args(argc, argv);
    if (command.request == collection_request::usage_error) {
        say(err, ": ", command.problem, command.problem_argument, "\n");
        usage(err);
        return collection_failed;
    }
    if (command.request == collection_request::help) {
        usage(err);
        return collection_done;
    }
    if (command.request == collection_request::version) {
        say(err, " " TUNETAG_VERSION ", a tool of the tunetag project\n");
        return collection_done;
    }
    run_state r{};
    r.options = command.options;
    r.err = err;
    r.named_fd = -1;
    r.log_fd = -1;
    r.summary.fd = -1;
    pthread_mutex_init(&r.lock, nullptr);
    cleanup c{&r, open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), {}};
    // The signals that stop a run are taken between tunes, never within one.
    sigemptyset(&r.stop_set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&r.stop_set, signal);
    pthread_sigmask(SIG_BLOCK, &r.stop_set, &c.old_mask);
    r.progress = isatty(STDERR_FILENO) != 0 && err.context == nullptr;
    int const status = command.request == collection_request::undo ? undo_collection(&r) : run_collection(&r);
    finish(&c);
    return status;
}
