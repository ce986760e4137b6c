// The document store: one block of text per line, the count of memory held for text, and the
// editor's two ways out (leave_editor and the fatal exit). resize_line is the one place where a
// line's storage grows, shrinks or goes, so the memory count always matches the document.
#include "internal.h"

#include <new>

namespace editor {

Session ed;
RunState run;

void store_reset(int line_limit) {
    ed.lines.assign(size_t(line_limit) + 1, std::string());
    ed.line_count = 1;
    ed.memory_count = 0;
}

void resize_line(int line, int old_length, int new_length) {
    // A machine that cannot tell its free memory (0) gets no budget and no warning.
    bool budget = ed.startup_free > 0;
    uint32_t used_k = ed.memory_count / 1024;
    int64_t free_k = ed.startup_free / 1024;
    if (budget && free_k >= int64_t(used_k) && free_k - int64_t(used_k) < LOW_MEMORY_K)
        show_message("MEMORY TOO LOW!!!");
    ed.modified = true;
    std::string& text = ed.lines[size_t(line)];
    if (new_length == 0) {
        if (old_length != 0) ed.memory_count -= uint32_t(old_length + BLOCK_OVERHEAD);
        std::string().swap(text);
        return;
    }
    if (old_length == new_length) return;
    uint32_t grown = ed.memory_count + uint32_t(new_length - old_length) +
                     (old_length == 0 ? BLOCK_OVERHEAD : 0);
    // The memory measured at start-up is the heap the editor may use, as on the PC.
    bool fits = !budget || int64_t(grown) <= ed.startup_free;
    try {
        if (fits) text.resize(size_t(new_length));
    } catch (const std::bad_alloc&) {
        fits = false;
    }
    if (!fits) {
        con_print("RAN OUT OF MEMORY...");
        fatal_exit(true);
    }
    ed.memory_count = grown;
}

void set_line(int line, const std::string& text) {
    resize_line(line, ed.length(line), int(text.size()));
    if (!text.empty()) ed.lines[size_t(line)].assign(text);
}

void insert_lines(int at, int n) {
    auto begin = ed.lines.begin();
    ed.lines.insert(begin + at, size_t(n), std::string());
    ed.lines.resize(ed.lines.size() - size_t(n));
    ed.line_count += n;
}

void remove_lines(int first, int n) {
    for (int i = first; i < first + n; ++i) resize_line(i, ed.length(i), 0);
    ed.lines.erase(ed.lines.begin() + first, ed.lines.begin() + first + n);
    ed.lines.resize(ed.lines.size() + size_t(n));
    ed.line_count -= n;
}

void release_document() {
    std::vector<std::string>().swap(ed.lines);
    std::vector<uint8_t>().swap(ed.work);
    std::vector<uint8_t>().swap(ed.blank);
    ed.memory_count = 0;
}

void leave_editor(int16_t code) { throw LeaveEditor{code}; }

void fatal_exit(bool show) {
    cursor_shape_normal();
    if (show) con_print("\nFATAL ERROR DETECTED, FILES NOT UPDATED!\n");
    leave_editor(-1);
}

}  // namespace editor
