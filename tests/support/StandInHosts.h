#pragma once
// Small stand-ins for the main window, so one window's own rules are tested without the rest of
// the program: they record what the window asks of its host and answer from plain fields.

#include "common/Failure.h"
#include "decode/Picture.h"
#include "fullscreen/FullHost.h"
#include "picture/PictureHost.h"
#include "platform/paths.h"
#include "view/PictureBox.h"

#include <QMap>
#include <QStringList>

class StandInPictureHost : public PictureHost {
public:
    // What GetList hands out: the browse panel's names and folder.
    QStringList panelList;
    QString panelFolder;
    int getListCalls = 0;
    QStringList shownOnList; // every FileName given to ShowOnList, in order
    QMap<int, QString> status;

    int ShowOnList(const QString &FileName, bool) override
    {
        shownOnList << FileName;
        const int at = panelList.indexOf(paths::fileNameOf(FileName));
        return at < 0 ? int(panelList.size()) : at;
    }
    void GetList(QStringList &FList, QString &FPath) override
    {
        ++getListCalls;
        if (panelList.isEmpty())
            throw Failure(QStringLiteral("列表为空"));
        FList = panelList;
        FPath = panelFolder;
    }
    bool listComing() const override { return false; }
    void whenListIn(QObject *, std::function<void()> then) override { then(); }
    bool isActivePictureWindow(const frmKD *) const override { return true; }
    void setStatusText(Panel panel, const QString &text) override { status[int(panel)] = text; }
    void setStatusPanelVisible(Panel, bool) override {}
    void setBrowseFolder(const QString &) override {}
    void setAutoPlayChecked(bool checked) override { autoPlayChecked = checked; }
    std::unique_ptr<TopFirstLoad> loadInFullScreen(const QString &,
                                                   const std::optional<platform::FileStatus> &) override
    {
        throw Failure(QStringLiteral("全屏窗口已关闭"));
    }
    bool isLastPictureWindow() const override { return true; }
    void lastPictureWindowClosed() override {}
    void popupFileMenu(QPoint) override {}
    bool pictureDragOver(frmKD *, QDragMoveEvent *) override { return false; }
    void pictureDrop(frmKD *, QDropEvent *, int) override {}

    bool autoPlayChecked = false;
};

class StandInFullHost : public FullHost {
public:
    Picture windowPicture; // the active picture window's picture
    bool windowOpen = true;
    bool played = false;
    QList<int> positions; // every index given to activeSetPos
    bool checked = false;

    Picture activePicture() const override
    {
        if (!windowOpen)
            throw Failure(QStringLiteral("没有图片窗口"));
        return windowPicture;
    }
    bool activeHasPicture() const override { return !windowPicture.isNull(); }
    void copyActiveInto(PictureBox &box) const override { box.setPicture(activePicture()); }
    void handBack(const PictureBox &view, bool) override { windowPicture = view.picture(); }
    void activePlayPic(bool play) override { played = play; }
    void activeSetPos(int index) override { positions << index; }
    bool autoPlayChecked() const override { return checked; }
    void setAutoPlayChecked(bool on) override { checked = on; }
};
