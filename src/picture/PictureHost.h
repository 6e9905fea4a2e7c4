#pragma once
// What a picture window needs from the main window that holds it.

#include "platform/nativepath.h"

#include <functional>
#include <memory>
#include <optional>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

class Picture;
class QDropEvent;
class QDragMoveEvent;
class TopFirstLoad;
class frmKD;

class QObject;

class PictureHost {
public:
    virtual ~PictureHost() = default;

    // The status bar's four panels, by their numbers.
    enum class Panel { File = 1, Count = 2, Size = 3, Bytes = 4 };

    // Selects FileName (or, with IsKey, the first name starting with that letter) in the file
    // list; returns the index where the search stopped.
    virtual int ShowOnList(const QString &FileName, bool IsKey) = 0;
    // The browse panel's file names and folder (with a trailing separator); throws Failure when
    // the list is empty.
    virtual void GetList(QStringList &FList, QString &FPath) = 0;
    // Whether the browse panel's file names are still being read (a slow folder, a share), or
    // stand in for the remembered folder until it answers.
    virtual bool listComing() const = 0;
    // Calls then once those names may be in (it asks again), unless context is gone by then.
    virtual void whenListIn(QObject *context, std::function<void()> then) = 0;

    // Whether window is the active picture window, the one the status bar describes.
    virtual bool isActivePictureWindow(const frmKD *window) const = 0;
    virtual void setStatusText(Panel panel, const QString &text) = 0;
    virtual void setStatusPanelVisible(Panel panel, bool visible) = 0;
    // Moves the browse panel's folder list to path; throws Failure when it cannot.
    virtual void setBrowseFolder(const QString &path) = 0;
    virtual void setAutoPlayChecked(bool checked) = 0;

    // While the full-screen view shows: starts loading the picture at path into it, its top
    // shown first as TopFirstLoad does. Loads of other windows still on their way into the view
    // go on: each picture lands where nothing newer has been put. Throws Failure when the view
    // is gone or the file cannot be shown.
    // known: the file as the window has just looked it up, if it has.
    virtual std::unique_ptr<TopFirstLoad> loadInFullScreen(const QString &path,
                                                           const std::optional<platform::FileStatus> &known) = 0;

    // Whether the picture window closing now is the last one: the main window and it are all
    // the program's loaded windows, hidden ones included (while the full-screen view exists it
    // counts too, and no picture window is the last).
    virtual bool isLastPictureWindow() const = 0;
    // The last picture window closes: disable the picture menus, restart the numbering.
    virtual void lastPictureWindowClosed() = 0;

    virtual void popupFileMenu(QPoint globalPos) = 0;

    // Drags over and drops on a picture window or its picture; x is the pointer's x in the
    // window's pixels (for docking the browse panel). Return whether the drag is accepted.
    virtual bool pictureDragOver(frmKD *window, QDragMoveEvent *event) = 0;
    virtual void pictureDrop(frmKD *window, QDropEvent *event, int x) = 0;
};
