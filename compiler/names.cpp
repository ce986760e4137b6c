// KPX file names: sources, include files and outputs named the DOS way. Test programs written
// on the DOS workstation say INCLUDE "LIB\REGS.INC" in any case; copied to Linux with their
// folders, they compile unchanged because every part of such a name is looked up here.
#include "compiler/kpx.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The entry of folder dir ("" = the current one) that is part, or differs from it only in
// case; "" when there is none. The exact spelling wins; among several that differ only in
// case, the first in name order, so the choice does not depend on the directory's order.
std::string entry_in(const fs::path& dir, const std::string& part) {
    std::error_code ec;
    if (fs::exists(dir / part, ec)) return part;
    std::string wanted = lower(part);
    std::string found;
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        if (lower(candidate) == wanted && (found.empty() || candidate < found)) found = candidate;
    }
    return found;
}

// Every part of name resolved against the disk. A missing last part is kept as given when
// creating is allowed; any other missing part, or a drive, gives "".
std::string resolve(const std::string& name, bool may_create) {
    if (name.empty() || has_drive_prefix(name)) return "";
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (!is_separator(c)) {
            part += c;
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    if (!part.empty()) parts.push_back(part);
    fs::path at = is_separator(name[0]) ? fs::path("/") : fs::path();
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p == "." || p == "..") {
            at /= p;
            continue;
        }
        std::string found = entry_in(at, p);
        if (found.empty()) {
            if (!may_create || i + 1 != parts.size()) return "";
            found = p;
        }
        at /= found;
    }
    std::string path = at.string();
    // "LIB\" names a folder, never a file inside it: the trailing separator stays.
    if (is_separator(name.back()) && !parts.empty()) path += '/';
    return path;
}

}  // namespace

bool has_drive_prefix(const std::string& name) {
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

std::string find_dos_file(const std::string& name) { return resolve(name, false); }

std::FILE* open_source_file(const std::string& name) {
    std::string path = find_dos_file(name);
    std::error_code ec;
    // Only a regular file: a directory opens for reading here but reads as nothing, and a pipe
    // or a device cannot be read twice (pre-pass and parse) or never ends.
    if (path.empty() || !fs::is_regular_file(fs::path(path), ec)) return nullptr;
    return std::fopen(path.c_str(), "rb");
}

std::string resolve_output_name(const std::string& name) { return resolve(name, true); }
