#pragma once
// The pictures of the main window, drawn in code as line drawings on a grid
// of 24 x 24 so that they are sharp at every size and every pixel ratio:
// the toolbar's icons, the program's own icon (the same design as
// data/icons/tavrel.svg) and the picture of the empty page. A disabled
// icon is drawn in the palette's disabled grey.

#include <QIcon>

class QPainter;
class QRect;

namespace tavrel {

enum class TToolIcon {
    OpenFiles = 1,
    Paste,
    PreferredFolder,
    PlayList,
    ClearList,
    SoundOn,
    SoundOff,
    Overlay,
    Deinterlace,
    FullScreen,
    ParentFolder,
    TimeShift,
    Scenes,
    EditOverlay,
    InsertScene,
    DeleteScene,
    EditTitle,
    SaveScn,
    SaveList,
    SelectAll,
    Help,
    Options,
    Script,
    About,
    Quit,
};

QIcon ToolIcon(TToolIcon icon);
QIcon ApplicationIcon();
// A picture of a film frame with the recording date written over it.
void DrawEmptyPagePicture(QPainter& painter, const QRect& rect);

}  // namespace tavrel
