#pragma once
// One window's way through its pictures: the list it steps in with where it stands, what it
// wishes read ahead, and the one picture it has asked for, from the moment it is asked until it
// lands, fails or is left for another. The window turns its keys, menus and ticks into a step
// and writes its captions and status texts when the step says how its picture went (changed);
// the boxes hold what they show (PictureBox), the step only holds the load that brings it.

#include "decode/Picture.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TopFirstLoad;

class PictureStep : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,     // nothing asked yet
        Asked,    // on its way, nothing of it shown
        TopShown, // on its way, its top rows shown while the rest fills them
        Landed,   // whole, settled where nothing newer stood
        PutBack,  // left for another picture, or by a closing window: as if never asked for
        Failed,   // its read failed (failure() says why); the boxes show what they showed
    };
    Q_ENUM(State)

    // owner is the window: its read-ahead wishes are the step's. Only the entries worth reading
    // (a picture's name) are read ahead.
    PictureStep(QObject *owner, std::function<bool(const QString &path)> worthReading);
    ~PictureStep() override;

    // The list the window steps through: a folder with its trailing separator, the names in it
    // and the entry shown; the read-ahead is asked for the next entry and the previous one.
    void setList(const QString &folder, const QStringList &names, int index);
    // About to move to entry index of that list: of the reads under way, only the one for that
    // entry and the one next in line from it (the entry after) are kept.
    void moveTo(const QString &folder, const QStringList &names, int index);

    // The picture load brings is asked for now; one still on its way is put back first. Once
    // the load is in, changed says Landed or Failed (at once when it was whole at the start).
    void ask(std::unique_ptr<TopFirstLoad> load);
    // The picture on its way, if any, is let go: the boxes show what they would had it never
    // been asked for (PutBack).
    void putBack();
    // The window is going: the picture on its way and the read-ahead wishes go without a word.
    void forget();

    // Runs action once every load asked for before turn, in any window, has ended (landed,
    // failed or been left), at once when none is on its way: what follows from the pictures
    // asked for before it (a read's message, the zoom's drawing) comes as it would had each
    // picture been read when asked for, however the reads end.
    static void inTurn(quint64 turn, std::function<void()> action);
    // Whether something asked for before turn is still to come: a load on its way, or an action
    // waiting for its turn.
    static bool olderStillToCome(quint64 turn);
    // The program is quitting: nothing that waits runs.
    static void nothingMoreInTurn();
    // The turn of the load that failed (Failed).
    quint64 failedTurn() const { return failed; }

    State state() const { return now; }
    bool isOnItsWay() const { return now == State::Asked || now == State::TopShown; }
    QString failure() const { return why; }
    // The picture that landed (Landed). The newest load to end sets KdMod::PicWidth and
    // PicHeight, in turn (see inTurn): the picture pixels it covers in the box it was asked for.
    const Picture &landed() const { return whole; }
    // The size in bytes of the file that landed, as its read found it (-1: unknown).
    qint64 landedBytes() const { return bytes; }

signals:
    void changed(PictureStep::State state);

private:
    void arrived(const Picture *picture, const QString &failureText);
    void become(State state);
    // The next entry first (where a slide show goes), then the previous one.
    QStringList neighbours() const;

    const std::function<bool(const QString &)> worthReading;
    QString dir;
    QStringList list;
    int index = 0;
    std::unique_ptr<TopFirstLoad> load;
    State now = State::Idle;
    QString why;
    Picture whole;
    qint64 bytes = -1;
    quint64 failed = 0;
    quint64 asked = 0; // the turn of the load on its way
};
