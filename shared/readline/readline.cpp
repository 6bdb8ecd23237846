// The line editor.
#include "shared/readline/readline.h"

#include <cstring>

#include "py/gc.h"
#include "py/kvprint.h"
#include "py/runtime.h"
#include "shared/runtime/sys_stdio.h"

namespace {

enum : int { ESEQ_NONE, ESEQ_ESC, ESEQ_ESC_BRACKET, ESEQ_ESC_BRACKET_DIGIT, ESEQ_ESC_O };
enum : uint8_t { AUTO_INDENT_ENABLED = 0x01, AUTO_INDENT_JUST_ADDED = 0x02 };

struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    int escape_seq;
    int hist_cur;
    size_t cursor_pos;
    uint8_t utf8_cont_chars;
    char escape_seq_buf[1];
    uint8_t auto_indent_state;
    const char *prompt;
};
readline_t rl;

const char **hist() {
    return KV_STATE_VM(readline_hist);
}

void out_strn(const char *s, size_t n) {
    kv_hal_stdout_tx_strn(s, n);
}
void out_str(const char *s) {
    kv_hal_stdout_tx_str(s);
}

bool is_cont(byte b) {
    return (b & 0xc0) == 0x80;
}

size_t char_count(const char *s, size_t n) {
    size_t c = 0;
    for (size_t i = 0; i < n; i++) {
        if (!is_cont(byte(s[i]))) {
            c++;
        }
    }
    return c;
}

void move_cursor_back(size_t n) {
    if (n == 0) {
        return;
    }
    if (n <= 4) {
        out_strn("\b\b\b\b", n);
        return;
    }
    // Up to three digits at a time, as the terminal's buffer holds.
    while (n > 0) {
        size_t step = n > 999 ? 999 : n;
        char buf[8];
        int len = 0;
        buf[len++] = '\x1b';
        buf[len++] = '[';
        if (step >= 100) {
            buf[len++] = char('0' + step / 100);
        }
        if (step >= 10) {
            buf[len++] = char('0' + step / 10 % 10);
        }
        buf[len++] = char('0' + step % 10);
        buf[len++] = 'D';
        out_strn(buf, size_t(len));
        n -= step;
    }
}

// Redraws from the cursor; the cursor then advances by advance bytes.
void redraw_from_cursor(size_t chars_before, size_t advance) {
    vstr_t *l = rl.line;
    if (char_count(l->buf, l->len) < chars_before) {
        out_str("\x1b[K");
    }
    out_strn(l->buf + rl.cursor_pos, l->len - rl.cursor_pos);
    size_t back = char_count(l->buf + rl.cursor_pos + advance, l->len - rl.cursor_pos - advance);
    move_cursor_back(back);
    rl.cursor_pos += advance;
}

void replace_edit_area(const char *text, size_t chars_before) {
    move_cursor_back(char_count(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len));
    rl.line->len = rl.orig_line_len;
    vstr_add_str(rl.line, text);
    rl.cursor_pos = rl.orig_line_len;
    redraw_from_cursor(chars_before, rl.line->len - rl.orig_line_len);
}

void history_push(const char *text, size_t len) {
    if (len == 0) {
        return;
    }
    if (hist()[0] != nullptr && strlen(hist()[0]) == len && memcmp(hist()[0], text, len) == 0) {
        return;
    }
    char *copy = static_cast<char *>(m_malloc_maybe(len + 1));
    if (copy == nullptr) {
        return;
    }
    memcpy(copy, text, len);
    copy[len] = '\0';
    for (int i = KV_READLINE_HIST_SIZE - 1; i > 0; i--) {
        hist()[i] = hist()[i - 1];
    }
    hist()[0] = copy;
}

void insert_bytes(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        vstr_ins_byte(rl.line, rl.cursor_pos + i, byte(s[i]));
    }
}

void auto_indent() {
    vstr_t *l = rl.line;
    if (!(rl.auto_indent_state & AUTO_INDENT_ENABLED)) {
        return;
    }
    if (l->len <= 1 || l->buf[l->len - 1] != '\n') {
        return;
    }
    // The last complete line: [i, end) where end is the final "\n".
    size_t end = l->len - 1;
    size_t i = end;
    while (i > 0 && l->buf[i - 1] != '\n') {
        i--;
    }
    size_t j = i;
    while (j < end && l->buf[j] == ' ') {
        j++;
    }
    if (j == end && i > 0) {
        // A blank line that is not the first: two blank lines end the
        // indentation.
        size_t pend = i - 1;
        size_t pi = pend;
        while (pi > 0 && l->buf[pi - 1] != '\n') {
            pi--;
        }
        size_t pj = pi;
        while (pj < pend && l->buf[pj] == ' ') {
            pj++;
        }
        if (pj == pend) {
            return;
        }
    }
    int n = int((j - i) / 4);
    if (end > 0 && l->buf[end - 1] == ':') {
        n++;
    }
    for (int k = 0; k < n; k++) {
        vstr_add_strn(l, "    ", 4);
        out_strn("    ", 4);
        rl.cursor_pos += 4;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

void tab_key(size_t chars_before) {
    vstr_t *l = rl.line;
    if (rl.cursor_pos > 0 && l->len > 0 && unichar_isspace(byte(l->buf[rl.cursor_pos - 1]))) {
        insert_bytes("    ", 4);
        redraw_from_cursor(chars_before, 4);
        return;
    }
    const char *compl_str;
    size_t n =
        kv_repl_autocomplete(l->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len, &kv_plat_print, &compl_str);
    if (n == 0) {
        return;
    }
    if (n == size_t(-1)) {
        out_str(rl.prompt);
        out_strn(l->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
        redraw_from_cursor(0, 0);
        return;
    }
    insert_bytes(compl_str, n);
    redraw_from_cursor(chars_before, n);
}

void delete_backwards(size_t chars_before) {
    vstr_t *l = rl.line;
    size_t start = rl.orig_line_len;
    size_t before = rl.cursor_pos - start;
    bool all_spaces = before >= 4;
    for (size_t k = start; all_spaces && k < rl.cursor_pos; k++) {
        all_spaces = l->buf[k] == ' ';
    }
    size_t nbytes;
    size_t nchars;
    if (all_spaces) {
        nbytes = 4;
        nchars = 4;
    } else {
        nbytes = 1;
        while (rl.cursor_pos - nbytes > start && is_cont(byte(l->buf[rl.cursor_pos - nbytes]))) {
            nbytes++;
        }
        nchars = 1;
    }
    move_cursor_back(nchars);
    rl.cursor_pos -= nbytes;
    vstr_cut_out_bytes(l, rl.cursor_pos, nbytes);
    redraw_from_cursor(chars_before, 0);
}

void delete_forwards(size_t chars_before) {
    vstr_t *l = rl.line;
    if (rl.cursor_pos >= l->len) {
        return;
    }
    size_t nbytes = 1;
    while (rl.cursor_pos + nbytes < l->len && is_cont(byte(l->buf[rl.cursor_pos + nbytes]))) {
        nbytes++;
    }
    vstr_cut_out_bytes(l, rl.cursor_pos, nbytes);
    redraw_from_cursor(chars_before, 0);
}

void go_home() {
    move_cursor_back(char_count(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len));
    rl.cursor_pos = rl.orig_line_len;
}

void go_end() {
    out_strn(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
    rl.cursor_pos = rl.line->len;
}

void history_older(size_t chars_before) {
    if (rl.hist_cur + 1 < int(KV_READLINE_HIST_SIZE) && hist()[rl.hist_cur + 1] != nullptr) {
        rl.hist_cur++;
        replace_edit_area(hist()[rl.hist_cur], chars_before);
    }
}

void history_newer(size_t chars_before) {
    if (rl.hist_cur >= 0) {
        rl.hist_cur--;
        replace_edit_area(rl.hist_cur >= 0 ? hist()[rl.hist_cur] : "", chars_before);
    }
}

size_t needed_cont_bytes(byte lead) {
    if (lead >= 0xc0 && lead <= 0xdf)
        return 1;
    if (lead >= 0xe0 && lead <= 0xef)
        return 2;
    if (lead >= 0xf0 && lead <= 0xf7)
        return 3;
    return 0;
}

// Processes one byte: a result of 0 or more ends the line.
int process_byte(int c) {
    vstr_t *l = rl.line;
    size_t chars_before = char_count(l->buf, l->len);
    bool edit_empty = l->len == rl.orig_line_len;
    if (rl.escape_seq == ESEQ_NONE) {
        if (c >= 1 && c <= 5 && edit_empty) {
            return c;
        }
        if (c == 3) {
            return 3;
        }
        if (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) {
            if (c == 9) {
                rl.auto_indent_state = 0;
                return -1;
            }
            if (c == ' ') {
                rl.auto_indent_state = 0;
                l->len -= 3;
                move_cursor_back(3);
                rl.cursor_pos -= 3;
                // the typed space takes the place of the removed three
            }
        }
        switch (c) {
            case 1:
                go_home();
                break;
            case 2:
            case 4:
                break;
            case 5:
                go_end();
                break;
            case 8:
            case 127:
                if (rl.cursor_pos > rl.orig_line_len) {
                    delete_backwards(chars_before);
                }
                break;
            case 9:
                tab_key(chars_before);
                break;
            case 12:
                out_str("\x1b[;H\x1b[2J");
                out_str(rl.prompt);
                out_strn(l->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
                redraw_from_cursor(0, 0);
                break;
            case 13:
                out_str("\r\n");
                history_push(l->buf + rl.orig_line_len, l->len - rl.orig_line_len);
                return 0;
            case 27:
                rl.escape_seq = ESEQ_ESC;
                break;
            default:
                if ((c >= 32 && c <= 126) || c >= 128) {
                    byte b = byte(c);
                    // A continuation byte belongs to the character being
                    // typed only when one is open; a stray one stands alone.
                    if (is_cont(b) && rl.cursor_pos < l->len &&
                        rl.utf8_cont_chars < needed_cont_bytes(byte(l->buf[rl.cursor_pos])) &&
                        rl.cursor_pos + rl.utf8_cont_chars + 1 <= l->len) {
                        rl.utf8_cont_chars++;
                        vstr_ins_byte(l, rl.cursor_pos + rl.utf8_cont_chars, b);
                    } else {
                        rl.utf8_cont_chars = 0;
                        vstr_ins_byte(l, rl.cursor_pos, b);
                    }
                    size_t need = needed_cont_bytes(byte(l->buf[rl.cursor_pos]));
                    if (rl.utf8_cont_chars >= need) {
                        size_t adv = 1 + rl.utf8_cont_chars;
                        rl.utf8_cont_chars = 0;
                        redraw_from_cursor(chars_before, adv);
                    }
                }
                break;
        }
    } else if (rl.escape_seq == ESEQ_ESC) {
        rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
    } else if (rl.escape_seq == ESEQ_ESC_BRACKET) {
        if (c >= '0' && c <= '9') {
            rl.escape_seq_buf[0] = char(c);
            rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
        } else {
            rl.escape_seq = ESEQ_NONE;
            switch (c) {
                case 'A':
                    history_older(chars_before);
                    break;
                case 'B':
                    history_newer(chars_before);
                    break;
                case 'C':
                    if (rl.cursor_pos < l->len) {
                        out_strn(l->buf + rl.cursor_pos, 1);
                        rl.cursor_pos++;
                    }
                    break;
                case 'D':
                    if (rl.cursor_pos > rl.orig_line_len) {
                        out_str("\b");
                        rl.cursor_pos--;
                    }
                    break;
                case 'F':
                    go_end();
                    break;
                case 'H':
                    go_home();
                    break;
                default:
                    break;
            }
        }
    } else if (rl.escape_seq == ESEQ_ESC_BRACKET_DIGIT) {
        if (c == '~') {
            switch (rl.escape_seq_buf[0]) {
                case '1':
                case '7':
                    go_home();
                    break;
                case '3':
                    delete_forwards(chars_before);
                    break;
                case '4':
                case '8':
                    go_end();
                    break;
                default:
                    break;
            }
        }
        rl.escape_seq = ESEQ_NONE;
    } else {
        if (c == 'F') {
            go_end();
        } else if (c == 'H') {
            go_home();
        }
        rl.escape_seq = ESEQ_NONE;
    }
    rl.auto_indent_state &= ~AUTO_INDENT_JUST_ADDED;
    return -1;
}

}  // namespace

void readline_init0() {
    for (size_t i = 0; i < KV_READLINE_HIST_SIZE; i++) {
        hist()[i] = nullptr;
    }
}

int readline(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.cursor_pos = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.utf8_cont_chars = 0;
    rl.prompt = prompt;
    out_str(prompt);
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    auto_indent();
    for (;;) {
        int c = kv_hal_stdin_rx_chr();
        int r = process_byte(c);
        if (r >= 0) {
            return r;
        }
    }
}
