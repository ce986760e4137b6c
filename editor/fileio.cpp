// Loading and saving the document: read_file builds it from a text file (tabs expanded, LF or
// CR LF line ends), save_file writes it back with CR LF line ends after a one-time ".te" backup,
// a free-space estimate and a roll-back, and the quit and compile commands that end the editor.
// A save writes a new file beside the old one and renames it into place, so a failed save never
// leaves a half-written file where a good one stood.
#include "internal.h"

#include "pc/dos.h"

#include <algorithm>
#include <cctype>

namespace editor {
namespace {

constexpr const char* ASK_CREATE = "File does not exist, Do you want to create a new file?(Y/N): ";
constexpr int ASK_CREATE_COL = 61;
constexpr const char* MSG_READING = "                               Reading File...";
constexpr const char* MSG_TOO_MANY = "Max lines exceeded, EXCESS LINES TRUNCATED!.";
constexpr const char* MSG_SPLIT = "Line(s) longer than 240 characters split into several lines.";
constexpr const char* MSG_NO_SPACE = "Save UNSUCCESSFUL, Disk Space Not Enough, editing continues.";
constexpr const char* MSG_UPDATING = "UPDATING FILE....";
constexpr int UPDATING_COL = 35;
constexpr const char* LABEL_FILE = "FILE: ";
constexpr int NAME_FIELD = 58;
constexpr const char* UNNAMED = "[UNNAMED]";
constexpr const char* ASK_SAVE_QUIT = "Do You Wish to Save the Modifications?(Y/N): ";
constexpr const char* ASK_SAVE_COMPILE = "Do You Wish to Save the Modifications? (Y/N): ";
constexpr int SAVE_MARGIN = 512;   // bytes the free-space estimate starts with
constexpr int LINE_END_BYTES = 2;  // CR LF
constexpr const char* LINE_END = "\r\n";
constexpr size_t READ_CHUNK = 65536;
constexpr size_t WRITE_CHUNK = 65536;
constexpr int EXCESS_PAUSE_SECONDS = 3;

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Where the last path component of name starts.
size_t base_start(const std::string& name) {
    size_t slash = name.find_last_of("/\\:");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The name up to the first '.' of its last component, followed by ext.
std::string with_extension(const std::string& name, const std::string& ext) {
    size_t dot = name.find('.', base_start(name));
    return name.substr(0, dot) + ext;
}

bool file_exists(const std::string& name) { return dos_exists(name.c_str()); }

bool file_writable(const std::string& name) {
    int attr = dos_get_attributes(name.c_str());
    if (attr < 0 || (attr & DOS_ATTR_READONLY)) return false;
    int h = dos_open(name.c_str(), DOS_READWRITE);
    if (h < 0) return false;
    dos_close(h);
    return true;
}

// Appends one physical line to the document: tabs expanded, pieces of at most MAX_LINE.
// Returns false when the line limit stopped the load.
bool add_line(std::string raw, bool* split) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string text;
    if (raw.find('\t') == std::string::npos) {
        text = std::move(raw);
    } else {
        for (char c : raw) {
            if (c == '\t')
                text.append(size_t(LOAD_TAB - int(text.size()) % LOAD_TAB), ' ');
            else
                text.push_back(c);
        }
    }
    size_t at = 0;
    do {
        if (ed.line_count >= ed.line_limit) {
            show_message(MSG_TOO_MANY);
            ed.load_warning = MSG_TOO_MANY;
            wait_seconds(EXCESS_PAUSE_SECONDS);
            return false;
        }
        size_t n = std::min(text.size() - at, size_t(MAX_LINE));
        if (text.size() - at > size_t(MAX_LINE)) *split = true;
        int line = ed.line_count++;
        resize_line(line, 0, int(n));
        if (n) ed.lines[size_t(line)].assign(text, at, n);
        at += n;
    } while (at < text.size());
    return true;
}

// Asks the yes/no question of quit and compile; true when the answer is Y.
bool ask_save(const char* question) {
    clear_message_line();
    std::string answer = "Y";
    for (;;) {
        con_put_text_at(ed.status_row, 0, question, ATTR_PROMPT);
        prompt_input(answer, 1);  // Escape does not cancel: the field's content is the answer
        answer = upper(answer);
        if (answer == "Y" || answer == "N") break;
    }
    restore_status_line();
    return answer == "Y";
}

struct SaveTarget {
    std::string name;        // file being written
    std::string backup;      // its ".te" backup
    std::string fresh;       // the new file written beside it
    bool backed_up = false;  // this save renamed the file to the backup
};

// Puts the disk back as it was before this save: the new file gone, the backup renamed back.
void roll_back(const SaveTarget& t, int handle) {
    if (handle >= 0) dos_close(handle);
    dos_delete(t.fresh.c_str());
    if (t.backed_up && !file_exists(t.name)) dos_rename(t.backup.c_str(), t.name.c_str());
}

// Writes the document into the new file. 1 written, 0 no room (estimate), -1 write error.
int write_document(int handle, int64_t free_bytes) {
    int64_t estimate = SAVE_MARGIN;
    std::string buffer;
    buffer.reserve(WRITE_CHUNK + MAX_LINE + LINE_END_BYTES);
    auto flush = [&]() {
        int n = dos_write(handle, buffer.data(), int(buffer.size()));
        bool ok = n == int(buffer.size());
        buffer.clear();
        return ok;
    };
    for (int i = 0; i < ed.line_count; ++i) {
        estimate += ed.length(i) + LINE_END_BYTES;
        if (estimate >= free_bytes) return 0;
        buffer += ed.lines[size_t(i)];
        buffer += LINE_END;
        if (buffer.size() >= WRITE_CHUNK && !flush()) return -1;
    }
    if (!buffer.empty() && !flush()) return -1;
    return 1;
}

// Asks for the name to save under, offering the document's; false (the status line put back)
// on Esc or an empty name. The placeholder name of an unnamed document is asked again.
bool ask_save_name(std::string* name) {
    for (;;) {
        con_put_text_at(ed.status_row, 0, LABEL_FILE, ATTR_PROMPT);
        *name = ed.file_name;
        if (prompt_input(*name, NAME_FIELD) == CH_ESCAPE) {
            restore_status_line();
            return false;
        }
        trim_spaces(*name);
        if (name->empty()) {  // no name: nothing saved, the old name stays
            restore_status_line();
            return false;
        }
        if (*name != UNNAMED) return true;
    }
}

}  // namespace

std::string backup_name(const std::string& name) { return with_extension(name, ".te"); }

int read_file(const std::string& given) {
    std::string name = given;
    size_t end = name.find_last_not_of(' ');
    name.erase(end == std::string::npos ? 0 : end + 1);
    name = upper(name);
    ed.file_name = name;
    if (name.empty()) return 0;
    if (!file_exists(name)) {
        show_message(ASK_CREATE);
        con_set_cursor(ed.status_row, ASK_CREATE_COL);
        uint8_t ch, code;
        editor_read_key(&ch, &code);
        if (ch != 'Y' && ch != 'y') leave_editor(-1);
        restore_status_line();
        return 0;
    }
    // A read-only file is loaded too; save_file refuses to write over it.
    int h = dos_open(name.c_str(), DOS_READ);
    if (h < 0) {
        con_print("\n Error in opening file " + name + " ");
        fatal_exit(true);
    }
    if (dos_seek(h, 0, DOS_SEEK_SET) < 0) {
        dos_close(h);
        show_message("Error in file seek (read_file)..");
        fatal_exit(true);
    }
    show_message(MSG_READING);
    ed.line_count = 0;
    bool split = false;
    std::string chunk(READ_CHUNK, '\0');
    std::string partial;
    bool more = true, have_partial = false;
    while (more) {
        int n = dos_read(h, chunk.data(), int(chunk.size()));
        if (n < 0) {
            dos_close(h);
            con_print("Error in reading file " + name + " \n");
            fatal_exit(true);
        }
        if (n == 0) break;
        size_t at = 0;
        while (at < size_t(n)) {
            size_t nl = chunk.find('\n', at);
            if (nl == std::string::npos || nl >= size_t(n)) {
                partial.append(chunk, at, size_t(n) - at);
                have_partial = true;
                break;
            }
            partial.append(chunk, at, nl - at);
            if (!add_line(std::move(partial), &split)) {
                more = false;
                have_partial = false;
                break;
            }
            partial.clear();
            have_partial = false;
            at = nl + 1;
        }
    }
    if (have_partial && !partial.empty()) add_line(std::move(partial), &split);
    dos_close(h);
    if (ed.line_count == 0) ed.line_count = 1;
    if (split) ed.load_warning = MSG_SPLIT;
    ed.modified = false;
    ed.cur_line = ed.cur_col = ed.win_row = 0;
    return 1;
}

int save_file() {
    clear_message_line();
    std::string name;
    if (!ask_save_name(&name)) return 0;
    // DOS names ignore case, and the dialogue shows the name in upper case: a save over an
    // existing file keeps the name it has on disk (programs.S stays programs.S).
    if (file_exists(name)) name = dos_resolve(name);
    ed.file_name = name;
    if (ed.request) {
        size_t n = std::min(name.size(), size_t(NAME_LENGTH));
        name.copy(ed.request->file_name, n);
        ed.request->file_name[n] = '\0';
    }
    SaveTarget t;
    t.name = name;
    t.backup = backup_name(name);
    size_t dot = name.find('.', base_start(name));
    bool temp_clash = dot != std::string::npos && upper(name.substr(dot)) == ".$$$";
    t.fresh = with_extension(name, temp_clash ? ".$$1" : ".$$$");
    bool exists = file_exists(name);
    if (exists && !file_writable(name)) {
        show_message("File " + name + " is read-only: not saved, editing continues.");
        return 0;
    }
    if (exists && !ed.backup_made) {
        if (file_exists(t.backup)) dos_delete(t.backup.c_str());
        if (dos_rename(name.c_str(), t.backup.c_str()) != 0) {
            show_message("Cannot make the backup " + t.backup + ": not saved, editing continues.");
            return 0;
        }
        t.backed_up = true;
    }
    int64_t free_bytes = drive_free_bytes(name);
    con_put_text_at(ed.status_row, UPDATING_COL, MSG_UPDATING, ATTR_PROMPT);
    int h = dos_create(t.fresh.c_str());
    if (h < 0) {
        roll_back(t, -1);
        show_message("Error in opening file " + name + ", file restored.");
        return 0;
    }
    int written = write_document(h, free_bytes);
    if (written == 0) {
        roll_back(t, h);
        show_message(MSG_NO_SPACE);
        return 0;
    }
    bool ok = written > 0;
    int closed = dos_close(h);
    h = -1;
    ok = ok && closed == 0;
    if (ok)
        ok = (t.backed_up ? dos_rename(t.fresh.c_str(), name.c_str())
                          : dos_replace(t.fresh.c_str(), name.c_str())) == 0;
    if (!ok) {
        roll_back(t, -1);
        show_message("Error in writing file " + name + ",file restored. ");
        return 0;
    }
    ed.backup_made = true;
    ed.modified = false;
    restore_status_line();
    return 1;
}

void quit_file() {
    if (ed.modified && ask_save(ASK_SAVE_QUIT) && save_file() == 0) return;
    cursor_shape_normal();
    leave_editor(-1);
}

void save_and_compile() {
    if (ed.modified && ask_save(ASK_SAVE_COMPILE) && save_file() == 0) return;
    leave_editor(EDIT_COMPILE);
}

void cmd_save_quit() {
    if (save_file() == 1) quit_file();
}

}  // namespace editor
