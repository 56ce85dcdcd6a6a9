#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hoister {

// Exclude rules in the syntax of .gitignore: "#" comments, "*", "?", "[...]", "**", a trailing
// "/" for directories only, a "/" before or inside a rule to anchor it at the top, "!" to bring
// back what an earlier rule left out, "\" to take the next character as it is. Paths are
// relative to the top directory, "/"-separated, UTF-8, without a trailing "/". Pure logic: no
// file is read here.
class excluderules {
public:
    // One element of a compiled rule.
    struct token {
        enum class kind {
            literal,   // the character ch
            any,       // "?": one character other than "/"
            star,      // "*": any run of characters other than "/"
            anydirs,   // "**/": nothing, or any run of whole directories with their "/"
            anything,  // a trailing "/**": any run of characters, "/" included
            charclass, // "[...]": one character other than "/" in (or, negated, not in) ranges
        };
        kind what = kind::literal;
        char32_t ch = 0;
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;
        bool operator==(const token&) const = default;
    };

    struct rule {
        std::string text;   // as written, trailing blanks removed
        std::string source; // ".hoisterignore", "--exclude" or "built in"
        int line = 0;       // in source when it is a file; 0 otherwise
        bool negated = false;
        bool dironly = false;
        bool anchored = false; // matched against the whole path, not the last name
        std::vector<token> glob;

        // "source:line: text", or "source: text" without a line.
        std::string describe() const;
        // The rule written back from glob, every special character escaped where needed:
        // parsing it gives the same rule again.
        std::string canonical() const;
    };

    // Why a rule cannot be used.
    struct problem {
        std::string source;
        int line = 0;
        std::string text;
        std::string why;
    };

    // The rules every run starts with: directories whose names begin with "." are left out.
    static excluderules withdefaults();

    // Adds each line of text as a rule of source (lines numbered from 1). On the first malformed
    // rule nothing of text is added and the problem is returned.
    std::optional<problem> addtext(std::string_view text, const std::string& source);
    // Adds one rule; a blank or comment line adds nothing.
    std::optional<problem> addrule(std::string_view text, const std::string& source, int line = 0);
    // The rules no other rule can override, added last: editor temporaries (vim swap files and
    // its "4913" probe, "~" backups, emacs locks and autosaves) and the rule file itself.
    void addfixed();

    // The last rule that matches path, or null: path is left out when that rule is not negated.
    // The caller decides the parent directories first (a walk does not enter an excluded one).
    const rule* decide(std::string_view path, bool isdir) const;
    // The rule that leaves path out, its parent directories decided first; null when kept.
    const rule* excludedby(std::string_view path, bool isdir) const;

    const std::vector<rule>& rules() const { return rules_; }

    // Parses one rule without adding it (nullopt with why set for a malformed one, and for a
    // blank or comment line with why empty).
    static std::optional<rule> parse(std::string_view text, const std::string& source, int line,
                                     std::string& why);
    // Whether the compiled glob matches text (UTF-8).
    static bool matches(const std::vector<token>& glob, std::string_view text);

private:
    std::vector<rule> rules_;
};

// The file of rules at the top of a published tree.
inline constexpr std::string_view rulefilename = ".hoisterignore";
// The source of the rules every run has (dot directories, editor temporaries).
inline constexpr std::string_view builtinsource = "built in";

} // namespace hoister
