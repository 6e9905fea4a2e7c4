#include "PictureStep.h"

#include "common/KdMod.h"
#include "platform/paths.h"
#include "readahead/PictureCache.h"
#include "TopFirst.h"

#include <QCoreApplication>

#include <map>
#include <set>

namespace {
// The load that last set KdMod::PicWidth and PicHeight: the newest to end sets them.
PictureBox::Turn sizeTurn = 0;

// Every window's loads on their way, and what waits until the older ones have ended.
std::set<PictureBox::Turn> onTheirWay;
std::multimap<PictureBox::Turn, std::function<void()>> waitingToBeSaid;

bool isDue(PictureBox::Turn turn) { return onTheirWay.empty() || turn < *onTheirWay.begin(); }

bool runPosted = false;

void runWhatIsDue()
{
    runPosted = false;
    while (!waitingToBeSaid.empty() && isDue(waitingToBeSaid.begin()->first)) {
        const std::function<void()> action = std::move(waitingToBeSaid.begin()->second);
        waitingToBeSaid.erase(waitingToBeSaid.begin());
        action();
    }
}

// From the event loop, never inside the step whose load ended: an action may open a message
// box or close a window.
void runWhatIsDueLater()
{
    if (runPosted || waitingToBeSaid.empty() || !isDue(waitingToBeSaid.begin()->first))
        return;
    runPosted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { runWhatIsDue(); }, Qt::QueuedConnection);
}

void ended(PictureBox::Turn turn)
{
    onTheirWay.erase(turn);
    runWhatIsDueLater();
}
} // namespace

PictureStep::PictureStep(QObject *owner, std::function<bool(const QString &)> worth)
    : QObject(owner), worthReading(std::move(worth))
{}

PictureStep::~PictureStep() { forget(); }

void PictureStep::inTurn(quint64 turn, std::function<void()> action)
{
    if (waitingToBeSaid.empty() && isDue(turn)) {
        action();
        return;
    }
    waitingToBeSaid.emplace(turn, std::move(action));
    runWhatIsDueLater();
}

bool PictureStep::olderStillToCome(quint64 turn)
{
    return !isDue(turn) || (!waitingToBeSaid.empty() && waitingToBeSaid.begin()->first < turn);
}

void PictureStep::nothingMoreInTurn() { waitingToBeSaid.clear(); }

void PictureStep::setList(const QString &folder, const QStringList &names, int at)
{
    dir = folder;
    list = names;
    index = at;
    PictureCache::instance().prefetch(neighbours(), parent());
}

void PictureStep::moveTo(const QString &folder, const QStringList &names, int at)
{
    dir = folder;
    list = names;
    index = at;
    QStringList keep;
    if (at >= 0 && at < list.size()) {
        keep << paths::inFolder(dir, list.at(at));
        if (list.size() > 1)
            keep << paths::inFolder(dir, list.at(at + 1 < list.size() ? at + 1 : 0));
    }
    PictureCache::instance().want(keep, parent());
}

QStringList PictureStep::neighbours() const
{
    QStringList paths;
    const int n = int(list.size());
    if (n < 2 || index < 0 || index >= n)
        return paths;
    for (int at : {index + 1 < n ? index + 1 : 0, index > 0 ? index - 1 : n - 1}) {
        const QString path = paths::inFolder(dir, list.at(at));
        if (worthReading(path) && !paths.contains(path))
            paths << path;
    }
    return paths;
}

void PictureStep::ask(std::unique_ptr<TopFirstLoad> next)
{
    putBack();
    load = std::move(next);
    why.clear();
    whole = Picture();
    if (load->isComplete()) {
        const Picture picture = load->picture();
        arrived(&picture, QString());
        return;
    }
    asked = load->turn();
    onTheirWay.insert(asked);
    become(load->picture().isNull() ? State::Asked : State::TopShown);
    // The rest is read while keys and timers act.
    load->whenTopShown([this] { become(State::TopShown); });
    load->whenDone([this](const Picture *picture, const QString &failureText) { arrived(picture, failureText); });
}

void PictureStep::arrived(const Picture *picture, const QString &failureText)
{
    // The window goes on where it stopped, as if the picture had just been decoded: it lands
    // where nothing newer has been put since it was asked for.
    const std::unique_ptr<TopFirstLoad> done = std::move(load);
    onTheirWay.erase(done->turn());
    if (!picture) {
        done->putBack();
        why = failureText;
        failed = done->turn();
        become(State::Failed);
        runWhatIsDueLater();
        return;
    }
    done->land(*picture);
    // The natural size of the most recently loaded picture, whether or not something newer
    // stands in its box by now: later loads' sizes stand. The box's size in picture pixels, so
    // that it means the same on every screen. Taken in the order the pictures were asked for,
    // once the older ones have ended: the box then stands as it would had every picture been
    // read when asked for (a zoom asked for before this picture has been drawn).
    inTurn(done->turn(), [turn = done->turn(), extent = done->extentAsked(*picture)] {
        if (turn <= sizeTurn)
            return;
        sizeTurn = turn;
        const QSizeF size = extent();
        KdMod::PicWidth = float(size.width());
        KdMod::PicHeight = float(size.height());
    });
    whole = *picture;
    bytes = done->fileSize();
    become(State::Landed);
    runWhatIsDueLater();
}

void PictureStep::putBack()
{
    if (!load)
        return;
    // As if it had never been asked for: what the boxes showed before its top comes back; its
    // read stops unless it is next in line.
    load->putBack();
    load.reset();
    become(State::PutBack);
    ended(asked);
}

void PictureStep::forget()
{
    if (load)
        ended(asked);
    load.reset();
    if (isOnItsWay())
        now = State::PutBack;
    PictureCache::instance().prefetch({}, parent());
}

void PictureStep::become(State state)
{
    now = state;
    emit changed(state);
}
