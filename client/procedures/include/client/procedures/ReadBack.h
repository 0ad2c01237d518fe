#pragma once
// The read-back of the service sequences: a value read from a module again
// and again, with a short wait between reads that keeps the window's events
// running, until it is the one expected or the attempts run out. The module
// is held through a guarded pointer: once it is gone, nothing more is read.
// setThenCheck() is the sequences' whole step: set, read back, log, give up.

#include <QPointer>

#include <QString>

#include <functional>

#include "client/device/BaseModule.h"

class ReadBack {
public:
    template <typename Value>
    struct Result {
        bool matched = false;
        int left = 0;  // attempts left, counting the one that matched; 0 when none did
        Value last{};  // the value read last
    };

    enum class Step { Matched, GaveUp, Gone };

    // `wait` waits the given milliseconds; every pause here is 1 ms. `log`
    // takes the lines of setThenCheck().
    ReadBack(std::function<void(int)> wait, const QPointer<BaseModule>& module,
             std::function<void(const QString&)> log = {})
        : wait_(std::move(wait)), module_(module), log_(std::move(log))
    {}

    // Sets a value, reads it back (betweenReads) until `same` accepts it,
    // logs "<name> timeout = <attempts left>" and, when no read matched,
    // calls `giveUp`, which says why. Once the module is gone nothing is
    // logged or said: Gone.
    template <typename Set, typename Read, typename Same, typename GiveUp>
    Step setThenCheck(int attempts, const QString& name, Set set, Read read, Same same, GiveUp giveUp) const
    {
        set();
        const auto result = betweenReads(attempts, read, same);
        if (!module_)
            return Step::Gone;
        if (log_)
            log_(QStringLiteral("%1 timeout = %2").arg(name).arg(result.left));
        if (result.matched)
            return Step::Matched;
        giveUp();
        return Step::GaveUp;
    }

    // Read, then check; a pause only before the next read.
    template <typename Read, typename Done>
    auto betweenReads(int attempts, Read read, Done done) const
    {
        return poll(attempts, read, done, Pause::BetweenReads);
    }
    // Pause, then read and check.
    template <typename Read, typename Done>
    auto waitThenRead(int attempts, Read read, Done done) const
    {
        return poll(attempts, read, done, Pause::BeforeRead);
    }
    // Read, pause, then check.
    template <typename Read, typename Done>
    auto readThenWait(int attempts, Read read, Done done) const
    {
        return poll(attempts, read, done, Pause::AfterRead);
    }

private:
    enum class Pause { BetweenReads, BeforeRead, AfterRead };

    template <typename Read, typename Done>
    auto poll(int attempts, Read read, Done done, Pause pause) const
    {
        Result<decltype(read())> result;
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            if (pause == Pause::BeforeRead)
                wait_(1);
            if (!module_)
                return result;
            result.last = read();
            if (pause == Pause::AfterRead)
                wait_(1);
            if (done(result.last)) {
                result.matched = true;
                result.left = attempts - attempt + 1;
                return result;
            }
            if (pause == Pause::BetweenReads && attempt < attempts)
                wait_(1);
        }
        return result;
    }

    std::function<void(int)> wait_;
    const QPointer<BaseModule>& module_;
    std::function<void(const QString&)> log_;
};
