#pragma once
// What the browse panel needs from the main window.

#include <QPoint>
#include <QString>

class BrowseHost {
public:
    virtual ~BrowseHost() = default;
    // The path last handed to the opening of pictures (its volume is the first good drive).
    virtual QString currentFile() const = 0;
    // The file the active picture window shows, or an empty text.
    virtual QString shownFile() const = 0;
    // A file in the list was released on with a button other than the right one.
    virtual void fileListClicked(const QString &path) = 0;
    // A key was released in the file list (its code, Qt::Key).
    virtual void fileListKeyUp(int key) = 0;
    virtual void toggleBrowseWindow() = 0;
    virtual void popupBrowseMenu(QPoint globalPos) = 0;
};

// The drag that moves the panel to the other side carries this format, holding "PicBrowse".
inline constexpr char PanelDragFormat[] = "application/x-zorvan-panel";
