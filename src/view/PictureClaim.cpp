#include "PictureClaim.h"

#include "decode/LetGo.h"

#include <algorithm>
#include <utility>

bool PictureClaim::isAwaited() const
{
    return now != State::Landed && now != State::Dropped &&
           std::any_of(holders.begin(), holders.end(), [](const QPointer<PictureBox> &box) { return bool(box); });
}

void PictureClaim::showTop(const Picture &picture)
{
    if (now != State::Asked || picture.isNull() || picture.isComplete())
        return; // whole: it lands as any whole picture does
    now = State::TopShown;
    topRows = picture;
    for (const QPointer<PictureBox> &box : std::vector<QPointer<PictureBox>>(holders))
        if (box)
            box->claimShowsTop(this);
}

std::vector<PictureBox *> PictureClaim::land(const Picture &whole)
{
    std::vector<PictureBox *> landed;
    if (now == State::Landed || now == State::Dropped)
        return landed;
    now = State::Landed;
    letGoLater(std::exchange(topRows, Picture()));
    wholeSize = whole.size();
    wholeVector = whole.isVector();
    // The boxes let go of the claim as they take it: the list is walked as it was.
    for (const QPointer<PictureBox> &box : std::vector<QPointer<PictureBox>>(holders))
        if (box && std::find(landed.begin(), landed.end(), box.data()) == landed.end() && box->claimLands(this, whole))
            landed.push_back(box);
    holders.clear();
    return landed;
}

void PictureClaim::drop()
{
    if (now == State::Landed || now == State::Dropped)
        return;
    // The boxes see it as it stood, to tell whether its top was what they showed.
    const std::vector<QPointer<PictureBox>> boxes = std::exchange(holders, {});
    for (const QPointer<PictureBox> &box : boxes)
        if (box)
            box->claimDropped(this);
    now = State::Dropped;
    letGoLater(std::exchange(topRows, Picture())); // freed off the window thread
}
