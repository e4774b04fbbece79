#pragma once
// The messages the video view shows in the picture's place, in the tag
// language of the rich label: a heading "Vidéo non disponible", then what
// keeps the picture from being shown. The codes are those the preview
// chooses when it loads a file:
//
//   1  the file cannot be opened           6  no decoder for the codec, sound plays
//   2  a DV codec the decoder refuses      7  no decoder, sound that cannot play
//   3  sound only (it plays)               8  no decoder, no sound
//   4  not a correct AVI file              9  the preview let go of the file for a
//   5  not a correct DV stream                command
//
// Any other code gives the heading alone (what the window shows while the
// picture is not built yet).

#include <QString>

namespace tavrel {

class TaviFichier;

// "<br><br><br><b><i><SIZE 14>Vidéo non disponible</size></i></b><br><br>".
QString VideoMessageHeading();

// The heading and the text of code for file.
QString VideoMessageText(int code, const TaviFichier& file);

// The codes whose message is shown over a picture that keeps playing its
// sound (ShowNotice) rather than in its place (ShowUnavailable).
inline bool IsNoticeCode(int code) {
    return code == 3 || code == 6;
}

}  // namespace tavrel
