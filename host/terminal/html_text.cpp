/*
 * Turns marked-up text into plain text in one pass: at each "<" the table of tags is tried, a
 * match appends its replacement and skips the tag, and anything else is copied. Blanks are trimmed
 * before each line break goes in, so "Hi <BR>there<P>" becomes "Hi\nthere" once the breaks at the
 * end are removed.
 */
#include "host/terminal/html_text.h"

#include <cctype>
#include <cstring>

namespace talvenor {

namespace {

struct TagRule {
    const char* tag; // lower case, with its angle brackets
    const char* replacement;
};

// A tag must match whole, closing bracket included, so no entry can hide another and their order
// is free. A tag with attributes matches none and stays in the text.
const TagRule tagRules[] = {
    {"<p>", "\n\n"},
    {"</p>", ""},
    {"<br>", "\n"},
    {"<br/>", "\n"},
    {"<br />", "\n"},
    {"<i>", ""},
    {"</i>", ""},
};

// `at` must not exceed the text's size, or the subtraction would wrap. `tag` must be lower case,
// as the text's side alone is lowered.
bool startsWithTag(const std::string& text, size_t at, const char* tag)
{
    size_t length = strlen(tag);
    if (text.size() - at < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        // The cast is needed because tolower is undefined for negative values other than EOF,
        // which bytes above 127 can be as plain char.
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != tag[i]) {
            return false;
        }
    }
    return true;
}

void trimLineEnd(std::string& text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
}

} // namespace

std::string htmlToText(const std::string& html)
{
    std::string text;
    size_t at = 0;
    while (at < html.size()) {
        const TagRule* rule = nullptr;
        if (html[at] == '<') {
            for (const TagRule& candidate : tagRules) {
                if (startsWithTag(html, at, candidate.tag)) {
                    rule = &candidate;
                    break;
                }
            }
        }
        if (rule == nullptr) {
            if (html[at] == '\n') {
                trimLineEnd(text);
            }
            text += html[at];
            ++at;
            continue;
        }
        for (const char* r = rule->replacement; *r != '\0'; ++r) {
            if (*r == '\n') {
                trimLineEnd(text);
            }
            text += *r;
        }
        at += strlen(rule->tag);
    }
    trimLineEnd(text);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
        trimLineEnd(text);
    }
    return text;
}

} // namespace talvenor
