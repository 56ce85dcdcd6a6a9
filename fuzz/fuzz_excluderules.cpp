// Exclude rules, as a .hoisterignore holds them. The input is the file, then a line "--", then
// names to decide. A file that parses either names a problem on one of its lines or gives rules
// whose canonical forms parse back to the same rules, which decide every name alike; "*" and "?"
// never match across a "/".

#include "engine/excluderules.h"
#include "fuzzcheck.h"

#include <string>
#include <string_view>
#include <vector>

using hoister::excluderules;
using hoister::fuzz::require;

namespace {

std::vector<std::string_view> linesof(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    return lines;
}

// Index of the rule that decides, or -1.
long decided(const excluderules& rules, std::string_view name, bool isdir) {
    const excluderules::rule* rule = rules.decide(name, isdir);
    return rule == nullptr ? -1 : static_cast<long>(rule - rules.rules().data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\n--\n");
    const std::string_view file = input.substr(0, split);
    const std::vector<std::string_view> names = split == std::string_view::npos
                                                    ? std::vector<std::string_view>()
                                                    : linesof(input.substr(split + 4));

    excluderules rules;
    if (const auto problem = rules.addtext(file, "f")) {
        require(problem->line >= 1 &&
                    static_cast<size_t>(problem->line) <= linesof(file).size() + 1,
                "a problem names a line of the file");
        require(!problem->why.empty(), "a problem says why");
        require(rules.rules().empty(), "a file with a problem adds no rule");
        return 0;
    }

    excluderules again;
    for (const excluderules::rule& rule : rules.rules()) {
        const std::string canonical = rule.canonical();
        require(!again.addrule(canonical, "f", rule.line), "a canonical form parses");
        require(again.rules().size() > 0 && again.rules().back().glob == rule.glob &&
                    again.rules().back().negated == rule.negated &&
                    again.rules().back().dironly == rule.dironly &&
                    again.rules().back().anchored == rule.anchored,
                "a canonical form parses back to the same rule");
    }
    require(again.rules().size() == rules.rules().size(), "every rule prints back as one");

    for (const std::string_view name : names) {
        for (const bool isdir : {false, true}) {
            require(decided(rules, name, isdir) == decided(again, name, isdir),
                    "the printed rules decide every name alike");
        }
        std::string why;
        // "*" and "?" stay within one name.
        if (name.find('/') != std::string_view::npos) {
            const auto star = excluderules::parse("*", "f", 1, why);
            const auto one = excluderules::parse("?*", "f", 1, why);
            require(!excluderules::matches(star->glob, name) &&
                        !excluderules::matches(one->glob, name),
                    "a star does not cross a slash");
        }
    }
    return 0;
}
