// SPDX-License-Identifier: BSD-2-Clause
// The text tags that libsndfile reads and writes in every type that has them (WAV and RF64
// LIST/INFO, AIFF text chunks, FLAC Vorbis comments, CAF): title, artist, album, date and the
// rest. The tool carries them from input to output, as sox and ffmpeg do, except the software
// tag, which names the program that wrote the input.
#pragma once

#include <sndfile.h>

#include <string>
#include <utility>
#include <vector>

namespace tool {

class TextTags {
public:
    static TextTags read(SNDFILE* file);
    bool empty() const { return entries_.empty(); }
    // Sets them on a file opened for writing, before any sample; false when the type keeps
    // none or only some of them.
    bool write(SNDFILE* file) const;
    // "title, artist" for the note that says what was not copied.
    std::string names() const;

private:
    std::vector<std::pair<int, std::string>> entries_;  // SF_STR_* and the text
};

}  // namespace tool
