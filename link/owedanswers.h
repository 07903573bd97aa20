// What the car still owes: one answer for every frame sent, in the order they were sent, and
// when each is due. The car carries out one frame at a time and queues the rest, so a frame
// is due when the one before it was due (or now, if that is past) plus its own steps and wire.
// A frame whose length is not known (a repeat of a movement this console did not send) has
// no due time, and neither has anything queued behind it until it is answered.
#pragma once

#include <QtGlobal>

#include <deque>
#include <optional>

// One frame on the car, waiting for its answer.
struct OwedAnswer {
    enum class Kind {
        Group,  // a program run's group: its answer sends the next
        Test,   // a tested command or group: its answer ends the test
        Step,   // a live drive's step: its answer lets the next go
        Side,   // 测试接口, 再次执行, 中止: answered, moves nothing on
        Check,  // 连接检查: the abort frame sent alone at rest; its answer is timed
    };
    // No due time: the frame's length is not known, or a frame ahead of it has none.
    static constexpr qint64 kUnknown = -1;
    static constexpr qint64 kUnknownLength = -1;

    qint64 dueAt = 0;  // kUnknown when not known
    qint64 ms = 0;     // its own steps and wire; kUnknownLength for a repeat of a length not known
    Kind kind = Kind::Side;
    int activity = 0;     // the run, test or drive that sent it
    int group = -1;       // the program slot of a Group
    quint64 written = 0;  // how many frames were written before it: only a later answer pays it

    bool Due() const { return dueAt != kUnknown; }
};

class COwedAnswers {
public:
    // Notes a frame sent at `now` whose steps and wire take `ms` (kUnknownLength: not known):
    // queued behind what is owed.
    const OwedAnswer& Queue(qint64 now, qint64 ms, OwedAnswer::Kind kind, int activity, int group = -1,
                            quint64 written = 0);
    // Notes a frame the car takes at once, dropping what it had queued (the abort frame): due
    // `ms` from now.
    const OwedAnswer& Jump(qint64 now, qint64 ms, OwedAnswer::Kind kind, int activity, quint64 written = 0);
    // The oldest owed, which the next answer pays at `now`; none when nothing is owed. Paying
    // a frame of unknown length gives what follows it due times counted from `now`.
    std::optional<OwedAnswer> Pay(qint64 now);
    // What was sent while the link was still connecting reached the car `ms` later.
    void Delay(qint64 ms);
    // Nothing is owed any more: the car dropped it, or nothing can come.
    void WriteOffAll() { m_owed.clear(); }
    // Writes off what `keep` does not keep and whose due time plus `graceMs` is past at `now`;
    // returns them, oldest first. A frame with no due time is never written off.
    template <class Keep>
    std::deque<OwedAnswer> WriteOffLate(qint64 now, qint64 graceMs, Keep keep);

    bool Empty() const { return m_owed.empty(); }
    int Size() const { return static_cast<int>(m_owed.size()); }
    const std::deque<OwedAnswer>& All() const { return m_owed; }
    // Whether a frame owed has no due time.
    bool AnyUnknown() const;
    // When the car will be done with everything owed: the last due time; kUnknown when some
    // frame has none; nothing when nothing is owed.
    std::optional<qint64> DoneAt() const;

private:
    std::deque<OwedAnswer> m_owed;  // oldest first: the car answers in the order it was sent
};

template <class Keep>
std::deque<OwedAnswer> COwedAnswers::WriteOffLate(qint64 now, qint64 graceMs, Keep keep)
{
    std::deque<OwedAnswer> gone;
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        if (it->Due() && !keep(*it) && now >= it->dueAt + graceMs) {
            gone.push_back(*it);
            it = m_owed.erase(it);
        } else {
            ++it;
        }
    }
    return gone;
}
