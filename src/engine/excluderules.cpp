/*
 * Decides which paths a list of wildcard rules excludes. parse() turns a rule's text into a glob,
 * a row of tokens, plus the flags negated, anchored and dironly; addtext() and addrule() append
 * the results to rules_. decide() searches that list from the back, so a later rule beats an
 * earlier one, and excludedby() puts the question for the parent directories before the path
 * itself. Matching works on code points and not on bytes, and decodeinto() serves both the rules
 * and the names, so odd bytes are treated alike on both sides.
 */
#include "engine/excluderules.h"

#include <algorithm>

namespace hoister {

namespace {

using token = excluderules::token;
using kind = excluderules::token::kind;

// UTF-8 to code points; a byte that starts no valid sequence stands for itself, so every name
// can be matched (a "?" then takes that one byte).
void decodeinto(std::string_view text, std::u32string& out) {
    out.clear();
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = b;
        // The lead byte ranges leave out C0, C1 and F5 upwards, which start no valid sequence. For
        // "é", C3 A9, the lead gives 3 and the next byte makes it 3 * 64 + 41 = 233.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        }
        bool valid = true;
        for (int k = 1; valid && k <= extra; ++k) {
            if (i + static_cast<size_t>(k) >= text.size()) {
                valid = false;
                break;
            }
            const auto c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Refuses code points written in more bytes than they need, values beyond 10FFFF and
        // surrogates; E0 80 80, say, would decode to 0. Two-byte forms need no length test, since
        // a lead of C2 already gives at least 0x80.
        if (valid && extra > 0 &&
            ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
             (cp >= 0xD800 && cp <= 0xDFFF))) {
            valid = false;
        }
        if (!valid || extra == 0) {
            // Moves on by a single byte, so the byte after a broken lead is tried as a start of
            // its own.
            out.push_back(b);
            ++i;
        } else {
            out.push_back(cp);
            i += static_cast<size_t>(extra) + 1;
        }
    }
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    decodeinto(text, out);
    return out;
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool inclass(const token& t, char32_t c) {
    const bool in = std::any_of(t.ranges.cbegin(), t.ranges.cend(),
                                [c](const auto& r) { return c >= r.first && c <= r.second; });
    // With negated set the answer turns round: for "[!a-c]", "b" lies in the range and is refused.
    // matchdecoded() rules out "/" beforehand, or a negated class would match it.
    return in != t.negated;
}

// Reads "[...]" from pattern at i (just after "["); i ends after "]". False when unclosed.
bool readclass(const std::u32string& p, size_t& i, token& t) {
    t.what = kind::charclass;
    if (i < p.size() && (p[i] == U'!' || p[i] == U'^')) {
        t.negated = true;
        ++i;
    }
    bool first = true;
    while (i < p.size()) {
        char32_t c = p[i];
        // A "]" in first place is a member, so "[]a]" matches "]" or "a".
        if (c == U']' && !first) {
            ++i;
            return true;
        }
        first = false;
        if (c == U'\\') {
            if (++i >= p.size()) {
                return false;
            }
            c = p[i];
        }
        ++i;
        char32_t hi = c;
        // A "-" just before the closing "]" is an ordinary member: "[a-]" matches "a" or "-".
        if (i + 1 < p.size() && p[i] == U'-' && p[i + 1] != U']') {
            hi = p[i + 1];
            i += 2;
            if (hi == U'\\') {
                if (i >= p.size()) {
                    return false;
                }
                hi = p[i++];
            }
        }
        // A reversed range ("[z-a]") matches nothing but is kept as written.
        t.ranges.emplace_back(c, hi);
    }
    return false;
}

std::string tostring(const std::u32string& text) {
    std::string out;
    for (const char32_t c : text) {
        encode(c, out);
    }
    return out;
}

bool special(char32_t c) {
    return c == U'*' || c == U'?' || c == U'[' || c == U'\\' || c == U'/';
}

} // namespace

std::string excluderules::rule::describe() const {
    std::string out = source;
    if (line > 0) {
        out += ':' + std::to_string(line);
    }
    return out + ": " + text;
}

// Writes the rule from its tokens and flags instead of its text, so different spellings of one
// rule come out the same: "a/b" and "/a/b" both give "/a/b", and "a**b" gives "a*b".
std::string excluderules::rule::canonical() const {
    std::string out = negated ? "!" : "";
    if (anchored) {
        out += '/';
    } else if (!glob.empty() && glob.front().what == kind::literal &&
               (glob.front().ch == U'#' || glob.front().ch == U'!')) {
        // Unescaped at the front, "#" would make the line a comment and "!" would negate it. An
        // anchored rule has its "/" there instead.
        out += '\\';
    }
    for (size_t n = 0; n < glob.size(); ++n) {
        const token& t = glob[n];
        switch (t.what) {
        case kind::literal:
            // A "/" anchors a rule; a blank at the end would be trimmed away.
            if ((special(t.ch) && (t.ch != U'/' || !anchored || n + 1 == glob.size())) ||
                ((t.ch == U' ' || t.ch == U'\t' || t.ch == U'\r') && n + 1 == glob.size())) {
                out += '\\';
            }
            encode(t.ch, out);
            break;
        case kind::any:
            out += '?';
            break;
        case kind::star:
            out += '*';
            break;
        case kind::anydirs:
            // The "/" is written here because parse() took it into the token.
            out += "**/";
            break;
        case kind::anything:
            out += "**";
            break;
        case kind::charclass:
            out += '[';
            if (t.negated) {
                out += '!';
            }
            // Both ends of a range are escaped without looking at them, so "]", "-" or "!" as a
            // member needs no case of its own: "[!a-c]" becomes "[!\a-\c]".
            for (const auto& [lo, hi] : t.ranges) {
                out += '\\';
                encode(lo, out);
                if (hi != lo) {
                    out += "-\\";
                    encode(hi, out);
                }
            }
            out += ']';
            break;
        }
    }
    if (dironly) {
        out += '/';
    }
    return out;
}

// There are three outcomes: a rule, nullopt with why filled for a malformed line, and nullopt with
// why empty for a blank line or a comment. Callers must look at why to tell the last two apart.
std::optional<excluderules::rule>
excluderules::parse(std::string_view text, const std::string& source, int line, std::string& why) {
    why.clear();
    std::u32string p = decode(text);
    // Trailing blanks (and the carriage return of a CRLF line) are dropped unless escaped.
    while (!p.empty() && (p.back() == U' ' || p.back() == U'\t' || p.back() == U'\r')) {
        // An odd number of backslashes before the blank means the last one escapes it; an even
        // number is made of escaped backslashes, and the blank goes.
        size_t slashes = 0;
        for (size_t k = p.size() - 1; k > 0 && p[k - 1] == U'\\'; --k) {
            ++slashes;
        }
        if (slashes % 2 == 1) {
            break;
        }
        p.pop_back();
    }
    rule r;
    r.text = tostring(p);
    r.source = source;
    r.line = line;
    if (p.empty() || p.front() == U'#') {
        return std::nullopt;
    }
    size_t i = 0;
    if (p.front() == U'!') {
        r.negated = true;
        i = 1;
    }
    if (i == p.size()) {
        why = "a lone \"!\" brings back nothing";
        return std::nullopt;
    }
    size_t end = p.size();
    // An unescaped "/" at the end limits the rule to directories and is left out of the glob.
    // "build/" thus stays unanchored and matches a directory named "build" at any depth.
    if (p[end - 1] == U'/') {
        size_t slashes = 0;
        for (size_t k = end - 1; k > i && p[k - 1] == U'\\'; --k) {
            ++slashes;
        }
        if (slashes % 2 == 0) {
            r.dironly = true;
            --end;
        }
    }
    // A "/" anywhere but at the end anchors the rule at the top.
    for (size_t k = i; k < end; ++k) {
        // Steps over the escaped character, so "\/" does not anchor.
        if (p[k] == U'\\') {
            ++k;
        } else if (p[k] == U'/') {
            r.anchored = true;
        }
    }
    // The leading "/" does not go into the glob, so the paths to be matched must be relative to
    // the top and carry none either.
    if (r.anchored && p[i] == U'/') {
        ++i;
    }
    // Reached by "/" and "!/", where nothing is left once the slash is taken away.
    if (i >= end) {
        why = "the rule names no file";
        return std::nullopt;
    }
    while (i < end) {
        const char32_t c = p[i];
        token t;
        if (c == U'\\') {
            if (i + 1 >= end) {
                why = "it ends with a lone \"\\\"";
                return std::nullopt;
            }
            t.ch = p[i + 1];
            i += 2;
        } else if (c == U'?') {
            t.what = kind::any;
            ++i;
        } else if (c == U'[') {
            ++i;
            // The class may not run past the end of the rule (its trailing "/" included).
            std::u32string body = p.substr(0, end);
            if (!readclass(body, i, t)) {
                why = "a \"[\" is not closed";
                return std::nullopt;
            }
        } else if (c == U'*') {
            size_t run = 0;
            while (i + run < end && p[i + run] == U'*') {
                ++run;
            }
            // A run of stars has a special meaning only where a level begins: at the start of the
            // rule, after a "/" or right after the "!".
            const bool atstart = i == 0 || p[i - 1] == U'/' || (r.negated && i == 1);
            const bool atend = i + run == end;
            const bool beforeslash = !atend && p[i + run] == U'/';
            i += run;
            if (run >= 2 && atstart && beforeslash) {
                t.what = kind::anydirs;
                ++i; // the "/" belongs to the token
            } else if (run >= 2 && atstart && atend && r.anchored) {
                t.what = kind::anything;
            } else {
                t.what = kind::star;
            }
        } else {
            t.ch = c;
            ++i;
        }
        // "**/**/" and "*" after "*" add nothing.
        if (!r.glob.empty() && t.what == kind::star && r.glob.back().what == kind::star) {
            continue;
        }
        if (!r.glob.empty() && t.what == kind::anydirs && r.glob.back().what == kind::anydirs) {
            continue;
        }
        r.glob.push_back(std::move(t));
    }
    if (r.glob.empty()) {
        why = "the rule names no file";
        return std::nullopt;
    }
    return r;
}

namespace {

// now and next: the state sets, kept by the caller so that matching a name allocates nothing.
bool matchdecoded(const std::vector<token>& glob, std::u32string_view s, std::vector<char>& now,
                  std::vector<char>& next) {
    // The glob as an automaton: states are token positions, advanced once per character; a
    // state set keeps the time linear in the name whatever the number of stars.
    const size_t n = glob.size();
    // A literal at either end takes exactly the first or last character: most names fail
    // there, before the automaton starts.
    if (n > 0 && glob.front().what == kind::literal &&
        (s.empty() || s.front() != glob.front().ch)) {
        return false;
    }
    if (n > 0 && glob.back().what == kind::literal && (s.empty() || s.back() != glob.back().ch)) {
        return false;
    }
    now.assign(n + 1, 0);
    next.assign(n + 1, 0);
    const auto close = [&](std::vector<char>& set) {
        // These tokens may take no character at all, so the state after them is live too. Going
        // upwards lets one pass carry this through several such tokens in a row.
        for (size_t k = 0; k < n; ++k) {
            if (set[k] && (glob[k].what == kind::star || glob[k].what == kind::anydirs ||
                           glob[k].what == kind::anything)) {
                set[k + 1] = 1;
            }
        }
    };
    now[0] = 1;
    close(now);
    // For "*.o" and "a.o" the live states start as {0, 1}; "a" keeps {0, 1}, "." gives {0, 1, 2}
    // and "o" gives {0, 1, 3}. State 3 is the end of the glob, so the name matches.
    for (const char32_t c : s) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (size_t k = 0; k < n; ++k) {
            if (!now[k]) {
                continue;
            }
            const token& t = glob[k];
            switch (t.what) {
            case kind::literal:
                if (t.ch == c) {
                    next[k + 1] = 1;
                }
                break;
            case kind::any:
                // Wildcards stay within one level: "a?b" does not match "a/b".
                if (c != U'/') {
                    next[k + 1] = 1;
                }
                break;
            case kind::charclass:
                if (c != U'/' && inclass(t, c)) {
                    next[k + 1] = 1;
                }
                break;
            case kind::star:
                if (c != U'/') {
                    // The star stays live for further characters; close() supplies the step past
                    // it.
                    next[k] = 1;
                }
                break;
            case kind::anydirs:
                // Inside a run of directories; a "/" may end it.
                next[k] = 1;
                if (c == U'/') {
                    next[k + 1] = 1;
                }
                break;
            case kind::anything:
                next[k] = 1;
                break;
            }
        }
        close(next);
        for (const char v : next) {
            any = any || v != 0;
        }
        // With no live state left, no later character can bring one back.
        if (!any) {
            return false;
        }
        now.swap(next);
    }
    // The glob must cover the whole text: the end state has no way onward, so reaching it earlier
    // does not count.
    return now[n] != 0;
}

} // namespace

bool excluderules::matches(const std::vector<token>& glob, std::string_view text) {
    std::vector<char> now;
    std::vector<char> next;
    return matchdecoded(glob, decode(text), now, next);
}

excluderules excluderules::withdefaults() {
    excluderules rules;
    // Added first, so any later rule can override it. It matches directories whose name begins
    // with "." at any depth, but not files.
    rules.addrule(".*/", std::string(builtinsource));
    return rules;
}

std::optional<excluderules::problem> excluderules::addtext(std::string_view text,
                                                           const std::string& source) {
    // Rules collect here and move to rules_ after the last line has parsed, so a faulty line
    // leaves the existing list unchanged.
    std::vector<rule> added;
    int line = 0;
    // The test on line lets empty text through once, as a blank line. A newline at the very end
    // starts no further line, because the loop breaks when nothing remains.
    while (!text.empty() || line == 0) {
        ++line;
        const size_t nl = text.find('\n');
        const std::string_view one = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        std::string why;
        std::optional<rule> r = parse(one, source, line, why);
        if (r) {
            added.push_back(std::move(*r));
        } else if (!why.empty()) {
            // Decoding and encoding again gives valid UTF-8 for the message even when the line
            // itself is not.
            std::string shown = tostring(decode(one));
            if (!shown.empty() && shown.back() == '\r') {
                shown.pop_back();
            }
            return problem{source, line, shown, why};
        }
        if (text.empty()) {
            break;
        }
    }
    rules_.insert(rules_.end(), std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
    return std::nullopt;
}

// Takes text as a single rule and does not split it at newlines. A blank or a comment adds nothing
// and still returns nullopt, so that result means no error, not that a rule was added.
std::optional<excluderules::problem> excluderules::addrule(std::string_view text,
                                                           const std::string& source, int line) {
    std::string why;
    std::optional<rule> r = parse(text, source, line, why);
    if (r) {
        rules_.push_back(std::move(*r));
    } else if (!why.empty()) {
        return problem{source, line, std::string(text), why};
    }
    return std::nullopt;
}

// These rules go to the end of the list, so they override whatever was added before the call. The
// backslash in "\#*#" keeps that rule from being read as a comment, and the "/" ties the last one
// to the top directory.
void excluderules::addfixed() {
    for (const char* text : {".*.sw[a-p]", "4913", "*~", ".#*", "\\#*#", "/.hoisterignore"}) {
        addrule(text, std::string(builtinsource));
    }
}

// Returns the last rule that matches, which may be a negated one, so callers must check negated:
// with "*.log" followed by "!keep.log", the name "keep.log" yields the second. The pointer leads
// into rules_ and holds only until that list changes.
const excluderules::rule* excluderules::decide(std::string_view path, bool isdir) const {
    // Asked for every entry of a tree with every rule: the path is decoded once, and the
    // buffers stay with the thread. No code point of a multi-byte sequence (nor a stray byte,
    // which stands for itself) is "/", so the name begins after the decoded path's last "/".
    thread_local std::u32string decoded;
    thread_local std::vector<char> now;
    thread_local std::vector<char> next;
    decodeinto(path, decoded);
    const std::u32string_view whole(decoded);
    const size_t slash = whole.rfind(U'/');
    const std::u32string_view name =
        slash == std::u32string_view::npos ? whole : whole.substr(slash + 1);
    for (auto r = rules_.crbegin(); r != rules_.crend(); ++r) {
        if (r->dironly && !isdir) {
            continue;
        }
        // An anchored rule sees the whole path and any other just the last level: for "a/b.txt"
        // that is "b.txt".
        if (matchdecoded(r->glob, r->anchored ? whole : name, now, next)) {
            return &*r;
        }
    }
    return nullptr;
}

const excluderules::rule* excluderules::excludedby(std::string_view path, bool isdir) const {
    // Parents are asked from the top down, and an excluded one settles the matter. With "build/"
    // followed by "!keep.txt", "build/keep.txt" stays excluded, because "build" is found first and
    // the second rule does not match it.
    for (size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        const rule* r = decide(path.substr(0, slash), true);
        if (r != nullptr && !r->negated) {
            return r;
        }
    }
    const rule* r = decide(path, isdir);
    // A negated rule that wins gives the same answer as no match at all: not excluded.
    return r != nullptr && !r->negated ? r : nullptr;
}

} // namespace hoister
