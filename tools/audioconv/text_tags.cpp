// SPDX-License-Identifier: BSD-2-Clause
#include "text_tags.h"

namespace tool {
namespace {

// Carries text tags from one libsndfile handle to another by way of a table of tag ids and names.
// Reading asks for each id in the table and keeps the entries in table order, writing sets them
// again by id, and listing looks the ids up in the same table, so a tag without a row is neither
// copied nor named.
struct Kind {
    int id;
    const char* name;
};
constexpr Kind kKinds[] = {
    {SF_STR_TITLE, "title"},     {SF_STR_ARTIST, "artist"},   {SF_STR_ALBUM, "album"},
    {SF_STR_DATE, "date"},       {SF_STR_COMMENT, "comment"}, {SF_STR_GENRE, "genre"},
    {SF_STR_TRACKNUMBER, "track number"}, {SF_STR_COPYRIGHT, "copyright"},
    {SF_STR_LICENSE, "licence"},
};

}  // namespace

TextTags TextTags::read(SNDFILE* file) {
    TextTags tags;
    for (const Kind& kind : kKinds) {
        const char* text = sf_get_string(file, kind.id);
        // sf_get_string gives null for a tag that is not set.
        if (text != nullptr && *text != '\0') tags.entries_.emplace_back(kind.id, text);
    }
    return tags;
}

bool TextTags::write(SNDFILE* file) const {
    bool all = true;
    for (const auto& [id, text] : entries_) {
        // A refused tag only clears the result; the remaining ones are still tried.
        if (sf_set_string(file, id, text.c_str()) != 0) all = false;
    }
    return all;
}

std::string TextTags::names() const {
    std::string list;
    for (const auto& entry : entries_) {
        for (const Kind& kind : kKinds) {
            if (kind.id == entry.first) list += (list.empty() ? "" : ", ") + std::string(kind.name);
        }
    }
    return list;
}

}  // namespace tool
