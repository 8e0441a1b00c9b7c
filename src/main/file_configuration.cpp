#include "main/file_configuration.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "main/log.h"
#include "main/modes.h"
#include "plist/plist.h"

namespace orvik::cli {
namespace {

std::string kindName(const plist::Value& value) {
    struct Namer {
        std::string operator()(const plist::None&) const { return "no value"; }
        std::string operator()(const std::string&) const { return "a string"; }
        std::string operator()(std::int64_t) const { return "an integer"; }
        std::string operator()(std::uint64_t) const { return "an integer"; }
        std::string operator()(double) const { return "a real"; }
        std::string operator()(float) const { return "a real"; }
        std::string operator()(bool) const { return "a boolean"; }
        std::string operator()(const plist::Date&) const { return "a date"; }
        std::string operator()(const plist::Data&) const { return "data"; }
        std::string operator()(const plist::Array&) const { return "an array"; }
        std::string operator()(const plist::Dictionary&) const { return "a dictionary"; }
        std::string operator()(const plist::Uid&) const { return "a UID"; }
    };
    return std::visit(Namer{}, value.v);
}

std::string systemError(std::string_view operation, std::string_view path, int error) {
    return fmt::format("{} {}: {}", operation, path, std::strerror(error));
}

Result<std::string> readAll(int fd, std::string_view path) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return bytes;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(systemError("read", path, errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

Result<std::string> readSource(const std::string& path) {
    if (path == "-") return readAll(STDIN_FILENO, "/dev/stdin");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(systemError("open", path, errno));
    Result<std::string> bytes = readAll(fd, path);
    ::close(fd);
    return bytes;
}

Result<void> writeAll(int fd, std::string_view bytes, std::string_view path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(systemError("write", path, errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Like "mkdir -p" with mode 0700 for every directory it creates.
Result<void> makeDirectories(const std::string& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return {};
        return fail(systemError("mkdir", dir, ENOTDIR));
    }
    std::string parent = dir;
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    while (!parent.empty() && parent.back() != '/') parent.pop_back();
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (!parent.empty() && parent != dir) {
        if (Result<void> made = makeDirectories(parent); !made) return made;
    }
    if (::mkdir(dir.c_str(), 0700) != 0) {
        const int error = errno;
        // Another process may have created it meanwhile.
        if (error == EEXIST && ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
        return fail(systemError("mkdir", dir, error));
    }
    return {};
}

}  // namespace

Result<std::vector<api::Request>> decodeRequestList(std::string_view bytes) {
    Result<plist::Value> decoded = plist::decode(bytes);
    if (!decoded) return fail(decoded.error());
    const plist::Array* elements = decoded->get<plist::Array>();
    if (!elements) {
        return fail(fmt::format("request list must be an array, not {}", kindName(*decoded)));
    }
    std::vector<api::Request> requests;
    requests.reserve(elements->size());
    for (std::size_t i = 0; i < elements->size(); ++i) {
        const plist::Dictionary* entry = (*elements)[i].get<plist::Dictionary>();
        if (!entry) {
            return fail(fmt::format("request {} must be a dictionary, not {}", i + 1,
                                    kindName((*elements)[i])));
        }
        api::Request request;
        if (auto found = entry->find("request"); found != entry->end()) {
            const std::string* name = found->second.get<std::string>();
            if (!name) {
                return fail(fmt::format("\"request\" of request {} must be a string, not {}", i + 1,
                                        kindName(found->second)));
            }
            request.Name = *name;
        }
        if (auto found = entry->find("parameters"); found != entry->end()) {
            const plist::Dictionary* parameters = found->second.get<plist::Dictionary>();
            if (!parameters) {
                return fail(fmt::format("\"parameters\" of request {} must be a dictionary, not {}",
                                        i + 1, kindName(found->second)));
            }
            request.Parameters = *parameters;
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

Result<std::string> encodeRequestList(const std::vector<api::Request>& requests) {
    plist::Array elements;
    elements.reserve(requests.size());
    for (const api::Request& request : requests) {
        plist::Dictionary entry;
        if (request.Parameters && !request.Parameters->empty()) {
            entry.emplace("parameters", *request.Parameters);
        }
        entry.emplace("request", request.Name);
        elements.emplace_back(std::move(entry));
    }
    return plist::encodeXml(plist::Value(std::move(elements)));
}

Result<void> writeFileCreatingDirectories(const std::string& path, std::string_view bytes) {
    if (const auto slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
        if (Result<void> made = makeDirectories(path.substr(0, slash)); !made) return made;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(systemError("open", path, errno));
    Result<void> written = writeAll(fd, bytes, path);
    if (::close(fd) != 0 && written) return fail(systemError("close", path, errno));
    return written;
}

std::vector<api::Request> readFileConfiguration(const std::string& path) {
    Result<std::string> bytes = readSource(path);
    if (!bytes) fatal(bytes.error().message);
    Result<std::vector<api::Request>> requests = decodeRequestList(*bytes);
    if (!requests) fatal(requests.error().message);
    return std::move(*requests);
}

int writeFileConfiguration(const std::vector<api::Request>& requests, const std::string& path) {
    Result<std::string> document = encodeRequestList(requests);
    if (!document) fatal(document.error().prefixed("encoding requests: ").message);
    if (path == "-") {
        document->push_back('\n');
        std::fflush(stdout);
        if (Result<void> written = writeAll(STDOUT_FILENO, *document, "/dev/stdout"); !written) {
            fatal(written.error().prefixed("file configuration: ").message);
        }
        return 0;
    }
    if (Result<void> written = writeFileCreatingDirectories(path, *document); !written) {
        fatal(written.error().prefixed("file configuration: ").message);
    }
    return 0;
}

int applyFileConfiguration(const std::vector<api::Request>& requests) {
    if (requests.empty()) fatal("at least one request is required");
    Result<std::string> document = encodeRequestList(requests);
    if (!document) fatal(document.error().prefixed("encoding requests: ").message);
    // Applying goes through the system's configuration profiles, which only
    // macOS has.
    fatal("macOS (darwin) is required: linux");
}

}  // namespace orvik::cli
