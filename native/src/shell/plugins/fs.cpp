// The file-system plugin: the file operations the page may call, each path
// checked against the permission scope and the paths picked in the dialogs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "call/args.hpp"
#include "call/table.hpp"
#include "common/files.hpp"
#include "shell/assets.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/util.hpp"

namespace quarvine::shell {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace plugin_args;

std::string err_text(const std::error_code& ec) { return files::error_text(ec); }

// Each command is a method that takes the request and returns an Answer; handle() picks the method
// and the worker runs it. The methods share no state but the authority, and they get their paths
// through admitted_arg(), which is where the scopes are asked, so a new command must do the same
// before it touches the disk.
class FsPlugin final : public Plugin {
public:
    FsPlugin(std::shared_ptr<acl::Authority> authority, std::shared_ptr<TaskRuntime> worker)
        : authority_(std::move(authority)), worker_(std::move(worker)) {}

    std::string_view key() const override { return "fs"; }

    bool handle(PluginRequest& r) override {
        using Body = Answer (FsPlugin::*)(const PluginRequest&);
        // Command names map to methods of one signature; a name that is not listed makes handle()
        // return false with the request untouched.
        static const std::pair<std::string_view, Body> kCommands[] = {
            {"read_text_file", &FsPlugin::read_text_file},
            {"read_file", &FsPlugin::read_file},
            {"write_file", &FsPlugin::write_file},
            {"write_text_file", &FsPlugin::write_text_file},
            {"exists", &FsPlugin::exists},
            {"mkdir", &FsPlugin::mkdir},
            {"remove", &FsPlugin::remove},
            {"read_dir", &FsPlugin::read_dir},
            {"stat", &FsPlugin::stat},
            {"lstat", &FsPlugin::lstat},
            {"copy_file", &FsPlugin::copy_file},
            {"rename", &FsPlugin::rename},
        };
        for (const auto& command : kCommands) {
            if (command.first != r.command) continue;
            // The body is picked before the request is moved into the task; after the spawn `r` is
            // hollow and must not be read again, which is why the loop returns at once.
            Body body = command.second;
            // File work leaves the event-loop thread; one worker keeps the
            // page's calls in the order they were made.
            worker_->spawn([this, body, request = std::move(r)]() {
                // An exception from a body, such as a failed allocation, becomes a rejection here;
                // otherwise it would leave the task and the page's promise would stay open.
                Answer a;
                try {
                    a = (this->*body)(request);
                } catch (...) {
                    a = fail(internal_error_text("plugin:fs|" + request.command, current_exception_text()));
                }
                if (a.ok)
                    request.responder->resolve(std::move(a.text));
                else
                    request.responder->reject(json::quote(a.text));
            });
            return true;
        }
        return false;
    }

private:
    // On success the text is already JSON and is sent as it stands; on failure it is plain text,
    // which the task in handle() quotes. A method must therefore quote its own string results but
    // not its errors.
    struct Answer {
        bool ok = false;
        std::string text;  // the JSON value, or the error text
    };
    static Answer value(std::string json_text) { return {true, std::move(json_text)}; }
    static Answer fail(std::string text) { return {false, std::move(text)}; }

    // The call's `options` object (from the arguments, or the "options"
    // header of a raw body).
    static Json options_of(const PluginRequest& r) {
        // The arguments come first, then the header, whose value is percent-encoded JSON. Parsing
        // is told not to throw, so a malformed header yields a discarded value, fails the object
        // test and ends as empty options.
        if (auto* o = member(object_of(r.payload), "options"); o && o->is_object()) return *o;
        if (auto it = r.headers.find("options"); it != r.headers.end()) {
            auto parsed = Json::parse(percent_decode(it->second), nullptr, false);
            if (parsed.is_object()) return parsed;
        }
        return Json::object();
    }

    // A path argument as the call gave it (joined to its base folder) and
    // with its links resolved, once the scopes admitted it.
    struct PathArg {
        // `given` is for calls that act on a link itself, `resolved` for those that must reach the
        // file behind it.
        fs::path given, resolved;
    };

    // Reads a path argument, resolves it against the call's base folder and
    // checks it against the scopes.
    Expected<PathArg> admitted_arg(const PluginRequest& r, std::string_view key, const Json& options) const {
        std::string text;
        // A raw body is all file content and has no room for named arguments, so the path travels
        // percent-encoded in a header named after the key.
        if (std::holds_alternative<std::vector<std::uint8_t>>(r.payload)) {
            auto it = r.headers.find(std::string(key));
            if (it == r.headers.end())
                return make_error("invalid args `" + std::string(key) + "` for command `" + r.command + "`: command " +
                                  r.command + " missing required key " + std::string(key));
            text = percent_decode(it->second);
        } else {
            auto v = ArgReader(r.command, r.payload).text(key);
            if (!v) return Error{v.error()};
            text = std::move(*v);
        }
        fs::path p(text);
        // The number names a base folder through base_directory_variable(). A value that is no
        // integer, a number out of range and a folder the authority lacks all end in the same
        // error.
        if (auto* base = member(options, "baseDir")) {
            auto var = base->is_number_integer() ? base_directory_variable(base->get<int>()) : std::nullopt;
            auto folder = var ? authority_->folders().get(*var) : std::nullopt;
            if (!folder) return make_error("unknown base directory: " + base->dump());
            // By the rules of operator/, a relative path lands below the folder ("a.txt" under
            // "/data" gives "/data/a.txt"), while an absolute one takes the folder's place. The
            // check comes after the join so that it judges the path the call will use.
            p = *folder / p;
        }
        auto admitted = authority_->check_fs_path(p.string(), r.grant);
        if (!admitted) return Error{admitted.error()};
        // A file: URL becomes its path.
        if (text.rfind("file:", 0) == 0) p = *admitted;
        return PathArg{std::move(p), std::move(*admitted)};
    }

    // The call acts on the path as given (a link stays a link).
    Expected<fs::path> path_arg(const PluginRequest& r, std::string_view key, const Json& options) const {
        auto a = admitted_arg(r, key, options);
        if (!a) return Error{a.error()};
        return std::move(a->given);
    }

    Answer read_text_file(const PluginRequest& r) {
        auto options = options_of(r);
        auto p = path_arg(r, "path", options);
        if (!p) return fail(p.error());
        auto read = files::read_utf8(*p);
        // The file's text is sent as one quoted JSON string.
        if (read.status == files::ReadStatus::ok) return value(json::quote(read.text));
        // A missing file gets the system's standard wording here, where other failures carry the
        // reader's own error text.
        if (read.status == files::ReadStatus::not_found)
            return fail("failed to read file " + p->string() + ": " +
                        err_text(std::make_error_code(std::errc::no_such_file_or_directory)));
        return fail("failed to read file " + p->string() + ": " + read.error);
    }

    Answer read_file(const PluginRequest& r) {
        auto options = options_of(r);
        auto p = path_arg(r, "path", options);
        if (!p) return fail(p.error());
        auto read = files::read_bytes(*p);
        if (read.status != files::ReadStatus::ok)
            return fail("failed to read file " + p->string() + ": " +
                        (read.status == files::ReadStatus::not_found
                             ? err_text(std::make_error_code(std::errc::no_such_file_or_directory))
                             : read.error));
        // The bytes go out as a JSON array, so content that is not valid text survives the trip.
        std::string out;
        json::append_byte_array(out, read.bytes);
        return value(std::move(out));
    }

    // The bytes to write: the raw body, or `data` as an array of bytes or a text.
    static Expected<std::vector<std::uint8_t>> data_of(const PluginRequest& r) {
        if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&r.payload)) return *bytes;
        const auto& args = object_of(r.payload);
        // A text gives its UTF-8 bytes, so "é" is written as two bytes; other forms are left to
        // the argument reader, which also supplies the error.
        if (auto* d = member(args, "data"); d && d->is_string()) {
            const auto& s = d->get_ref<const std::string&>();
            return std::vector<std::uint8_t>(s.begin(), s.end());
        }
        return ArgReader(r.command, r.payload).bytes("data");
    }

    // Appends in place; any other write replaces the file whole through a
    // temporary file beside it (files::TempFile), so a full disk, a crash or
    // a kill during a save leaves the earlier file as it was. A link is
    // kept: the file it leads to (which the scope admitted) is replaced.
    Answer write(const PluginRequest& r) {
        auto options = options_of(r);
        auto arg = admitted_arg(r, "path", options);
        if (!arg) return fail(arg.error());
        const fs::path& p = arg->given;
        auto data = data_of(r);
        if (!data) return fail(data.error());
        // Without options a write creates a missing file and replaces an existing one.
        bool append = flag(options, "append");
        bool create = flag(options, "create", true);
        bool create_new = flag(options, "createNew");
        mode_t mode = 0666;
        // Only permission bits are kept: 33188, which is octal 100644, becomes 0644. A negative
        // number or another type is ignored and 0666 stays.
        if (auto* m = member(options, "mode"); m && m->is_number_unsigned()) mode = m->get<unsigned>() & 07777;
        auto failed = [&](std::string_view what, const std::string& why) {
            return fail("failed to " + std::string(what) + " file " + p.string() + ": " + why);
        };
        auto os_failed = [&](std::string_view what, int code) {
            return failed(what, err_text(std::error_code(code, std::generic_category())));
        };
        // Appending opens the file itself, since a temporary copy would lose what other writers
        // add meanwhile; O_APPEND puts each write at the current end.
        if (append) {
            int flags = O_WRONLY | O_CLOEXEC | O_APPEND;
            // createNew implies creation even when `create` is false, because O_EXCL has a defined
            // meaning only together with O_CREAT.
            if (create || create_new) flags |= O_CREAT;
            if (create_new) flags |= O_EXCL;
            int fd = ::open(p.c_str(), flags, mode);
            if (fd < 0) return os_failed("open", errno);
            auto written = files::write_all(fd, data->data(), data->size());
            // The descriptor is closed before either result is looked at, so a failed write does
            // not leak it. Some file systems report a write error only at close, so that result
            // counts too, after the write's own error.
            int closed = ::close(fd);
            if (!written) return failed("write", written.error());
            if (closed != 0) return os_failed("write", errno);
            return value("null");
        }
        // What opening the file for writing would have refused.
        const fs::path& target = arg->resolved;
        struct stat st {};
        const bool there = ::stat(target.c_str(), &st) == 0;
        // Replacing a file by rename depends on the rights of its folder, not on those of the
        // file. These tests restore the refusals of a plain open: a missing file without leave to
        // create it, an existing one under createNew, a folder, and a file that may not be
        // written.
        if (!there && !create && !create_new) return os_failed("open", ENOENT);
        if (there && create_new) return os_failed("open", EEXIST);
        if (there && S_ISDIR(st.st_mode)) return os_failed("open", EISDIR);
        if (there && ::access(target.c_str(), W_OK) != 0) return os_failed("open", errno);
        auto temp = files::TempFile::create_beside(target, mode);
        if (!temp) return failed("open", temp.error());
        if (auto w = temp->write(data->data(), data->size()); !w) return failed("write", w.error());
        // The earlier stat may be out of date by now, so createNew takes its own commit instead of
        // the replacing one.
        if (auto c = create_new ? temp->commit_new() : temp->commit(); !c) return failed("write", c.error());
        return value("null");
    }
    Answer write_file(const PluginRequest& r) { return write(r); }
    Answer write_text_file(const PluginRequest& r) { return write(r); }

    Answer exists(const PluginRequest& r) {
        auto options = options_of(r);
        auto p = path_arg(r, "path", options);
        if (!p) return fail(p.error());
        std::error_code ec;
        // Links are followed, so a link whose target is gone answers false. An error that means
        // "not found" is an answer too; others, such as a folder that may not be searched, reject
        // the call.
        bool there = fs::exists(*p, ec);
        if (ec && !files::is_not_found(ec)) return fail("failed to check " + p->string() + ": " + err_text(ec));
        return value(there ? "true" : "false");
    }

    Answer mkdir(const PluginRequest& r) {
        auto options = options_of(r);
        auto p = path_arg(r, "path", options);
        if (!p) return fail(p.error());
        std::error_code ec;
        // With `recursive`, missing parents are made and a folder that is already there is fine.
        if (flag(options, "recursive")) {
            fs::create_directories(*p, ec);
        } else if (!fs::create_directory(*p, ec) && !ec) {
            // For an existing folder create_directory returns false without setting an error, so
            // the error is supplied here.
            ec = std::make_error_code(std::errc::file_exists);
        }
        if (ec) return fail("failed to create directory " + p->string() + ": " + err_text(ec));
        // Set after creation, so the process's umask does not trim the bits; with `recursive` only
        // the last folder gets them.
        if (auto* m = member(options, "mode"); m && m->is_number_unsigned())
            fs::permissions(*p, static_cast<fs::perms>(m->get<unsigned>() & 07777), ec);
        return value("null");
    }

    Answer remove(const PluginRequest& r) {
        auto options = options_of(r);
        auto p = path_arg(r, "path", options);
        if (!p) return fail(p.error());
        std::error_code ec;
        if (flag(options, "recursive")) {
            // remove_all reports a missing path as zero removals, not as an error, so presence is
            // tested first. The test looks at the link itself, which lets a link with a missing
            // target be removed.
            if (!fs::exists(fs::symlink_status(*p, ec)))
                ec = std::make_error_code(std::errc::no_such_file_or_directory);
            else
                fs::remove_all(*p, ec);
        } else if (!fs::remove(*p, ec) && !ec) {
            // Likewise a plain remove of a missing path returns false without an error. This
            // branch takes files, links and empty folders; a folder with content fails.
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        }
        if (ec) return fail("failed to remove " + p->string() + ": " + err_text(ec));
        return value("null");
    }

    Answer read_dir(const PluginRequest& r) {
        auto options = options_of(r);
        auto p = path_arg(r, "path", options);
        if (!p) return fail(p.error());
        std::error_code ec;
        fs::directory_iterator it(*p, ec);
        if (ec) return fail("failed to read directory " + p->string() + ": " + err_text(ec));
        json::Writer list;
        list.begin_array();
        // When increment() fails, the iterator becomes the end iterator and the loop stops, so the
        // test after the loop is what keeps a partial list from passing as complete.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return fail("failed to read directory " + p->string() + ": " + err_text(ec));
            // Entry errors go to a separate code: an entry deleted during the listing gets false
            // flags instead of ending the whole call.
            std::error_code e2;
            auto link = it->is_symlink(e2);
            // A name with invalid bytes is made valid UTF-8 for the JSON, so what the page sees
            // can differ from the name on disk. The two type flags follow links: a link to a
            // folder has both isDirectory and isSymlink true.
            list.begin_object().key("name").string(to_valid_utf8(it->path().filename().string()));
            list.key("isDirectory").boolean(it->is_directory(e2)).key("isFile").boolean(it->is_regular_file(e2));
            list.key("isSymlink").boolean(link).end_object();
        }
        if (ec) return fail("failed to read directory " + p->string() + ": " + err_text(ec));
        return value(list.end_array().take());
    }

    Answer stat_of(const PluginRequest& r, bool follow) {
        auto options = options_of(r);
        auto p = path_arg(r, "path", options);
        if (!p) return fail(p.error());
        std::error_code ec;
        auto st = follow ? fs::status(*p, ec) : fs::symlink_status(*p, ec);
        if (ec || !fs::exists(st)) {
            // A status can say "missing" without an error code; the message still needs a reason.
            if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
            return fail("failed to get information about " + p->string() + ": " + err_text(ec));
        }
        // Asked separately because a followed status describes the target: stat on a link to a
        // file gives isFile and isSymlink both true, lstat gives only isSymlink.
        auto link = fs::symlink_status(*p, ec);
        json::Writer info;
        info.begin_object().key("isFile").boolean(fs::is_regular_file(st));
        info.key("isDirectory").boolean(fs::is_directory(st)).key("isSymlink").boolean(fs::is_symlink(link));
        std::uintmax_t size = 0;
        // Size has a meaning for regular files; folders, devices and unfollowed links report 0, as
        // does a file whose size can't be read.
        if (fs::is_regular_file(st)) {
            size = fs::file_size(*p, ec);
            if (ec) size = 0;
        }
        info.key("size").integer(size);
        auto mtime = fs::last_write_time(*p, ec);
        info.key("mtime");
        if (ec) {
            info.null();
        } else {
            // The file clock's epoch is not fixed by the standard, so the time is converted to the
            // system clock before it becomes milliseconds since the Unix epoch.
            auto sys = std::chrono::file_clock::to_sys(mtime);
            info.integer(std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count());
        }
        // std::filesystem offers neither time; the keys stay so that the object keeps its shape.
        info.key("atime").null().key("birthtime").null();
        auto perms = st.permissions();
        // Taken from the owner's write bit alone: 0444 is read-only, 0644 is not, whoever runs the
        // program.
        info.key("readonly").boolean((perms & fs::perms::owner_write) == fs::perms::none);
        info.key("mode").integer(static_cast<unsigned>(perms) & 07777);
        return value(info.end_object().take());
    }
    Answer stat(const PluginRequest& r) { return stat_of(r, true); }
    Answer lstat(const PluginRequest& r) { return stat_of(r, false); }

    Answer copy_file(const PluginRequest& r) {
        auto options = options_of(r);
        // Both paths must be admitted before anything is copied, so a refused target leaves the
        // disk untouched.
        auto from = path_arg(r, "fromPath", options);
        if (!from) return fail(from.error());
        auto to = path_arg(r, "toPath", options);
        if (!to) return fail(to.error());
        // A regular file only, to the length it had when opened: a FIFO or a
        // device would never end.
        if (auto copied = files::copy_regular(*from, *to); !copied)
            return fail("failed to copy " + from->string() + " to " + to->string() + ": " + copied.error());
        return value("null");
    }

    Answer rename(const PluginRequest& r) {
        auto options = options_of(r);
        auto from = path_arg(r, "oldPath", options);
        if (!from) return fail(from.error());
        auto to = path_arg(r, "newPath", options);
        if (!to) return fail(to.error());
        std::error_code ec;
        // An existing file at the new path is replaced. The paths are used as given, so a link is
        // renamed itself, and a move to another file system fails instead of turning into a copy.
        fs::rename(*from, *to, ec);
        if (ec) return fail("failed to rename " + from->string() + " to " + to->string() + ": " + err_text(ec));
        // The rename is what a save through a temporary name relies on: it
        // is on disk when the call answers.
        if (auto synced = files::sync_folder(to->parent_path()); !synced)
            return fail("failed to rename " + from->string() + " to " + to->string() + ": " + synced.error());
        return value("null");
    }

    std::shared_ptr<acl::Authority> authority_;
    std::shared_ptr<TaskRuntime> worker_;
};

}  // namespace

PluginFactory fs_plugin() {
    return [](const PluginEnv& env) -> Expected<std::shared_ptr<Plugin>> {
        // Refused at creation, so the methods and the task use both pointers without testing them.
        if (!env.authority || !env.file_worker)
            return make_error("the file-system plugin needs its scopes and a worker");
        return std::shared_ptr<Plugin>(std::make_shared<FsPlugin>(env.authority, env.file_worker));
    };
}

}  // namespace quarvine::shell
