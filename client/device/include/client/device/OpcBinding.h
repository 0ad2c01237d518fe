#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <functional>
#include <thread>
#include <vector>

#include "opcbind/OPCbind.h"

// The functions bound from the OPC client access library, shared by a
// controller, its crates and its modules. The table outlives all of them: a
// crate or module that is still in use after its controller called Quit (or
// was deleted) gets failure values (false, 0, 0.0, empty text) and its writes
// are dropped; nothing ever calls through a controller that is gone.
//
// Threads: the GUI thread and the script thread call in at the same time.
// Every call below takes the table's lock, so each call is whole. The lock is
// recursive; a caller that needs several calls to be atomic (a read-modify-
// write of its own, a group select and read) holds it around them:
//
//     std::scoped_lock hold(module->binding()->lock());
//     ... module->GetModuleFlexGroupType(3); module->SetModuleFlexGroup(...);
//
// OpcModule and OpcCrate already hold it across their own two-step operations.
//
// The window's thread never waits for the server longer than a budget: once
// a thread is named with boundCallsOfThisThread, each call it makes waits at
// most that long, for the lock and for the library (the library call itself
// runs on the table's caller thread). A call that does not finish in time
// gives the failure value (callsCutShort counts it) and is left running; the
// next call of that thread fails at once until it is done, so calls never
// queue up behind it. The server counts as not answering only once a call
// has hung: under way for a second without an answer, or ended by the
// library's time-out. Until a call is answered again, the calls of that
// thread fail at once without reaching the library (each is asked once more
// in the background) and its writes are not sent (whenWriteNotSent is told).
class OpcBinding {
public:
    struct Functions {
        void (*init)() = nullptr;
        void (*quit)() = nullptr;
        bool (*getBool)(const char*, bool*) = nullptr;
        unsigned char (*getUw8)(const char*, bool*) = nullptr;
        unsigned short (*getUw16)(const char*, bool*) = nullptr;
        unsigned int (*getUw32)(const char*, bool*) = nullptr;
        float (*getFloat)(const char*, bool*) = nullptr;
        void (*getString)(const char*, char*) = nullptr;
        void (*getModuleList)(char*) = nullptr;
        void (*getChannelList)(char*) = nullptr;
        void (*setBool)(const char*, bool) = nullptr;
        void (*setUw8)(const char*, unsigned char) = nullptr;
        void (*setUw16)(const char*, unsigned short) = nullptr;
        void (*setUw32)(const char*, unsigned int) = nullptr;
        void (*setFloat)(const char*, float) = nullptr;
        // Optional: a library without it is read item by item.
        bool (*getValues)(OPCbindValue*, unsigned int, int) = nullptr;
    };

    // One item of readMany: what the getter of its kind would give.
    enum class Kind { Bool, Uw8, Uw16, Uw32, Float, String };
    struct ItemRead {
        QString itemId;
        Kind kind = Kind::Uw32;
        int textSize = kItemTextSize;  // Kind::String: the buffer the getter is given
        bool ok = false;
        quint32 number = 0;  // Bool (0 or 1) to Uw32
        float real = 0.0f;   // Float
        QString text;        // String
    };
    // Where readMany reads from: the server's values, or each item's device,
    // asked afresh.
    enum class Source { Server, Device };

    // Buffer sizes the library is given.
    static constexpr int kItemTextSize = 256;
    static constexpr int kBusStatusSize = 1024;
    static constexpr int kListSize = 32768;

    // A table without functions: every call fails softly.
    OpcBinding() = default;
    // A complete table (every entry set); it starts closed until init().
    explicit OpcBinding(const Functions& functions);

    ~OpcBinding();

    OpcBinding(const OpcBinding&) = delete;
    OpcBinding& operator=(const OpcBinding&) = delete;

    // Calls made on the calling thread, through any table, wait at most budget;
    // a zero budget makes them wait as long as the library does again.
    static void boundCallsOfThisThread(std::chrono::milliseconds budget);
    // Whether the calling thread's calls are bounded.
    static bool bounded();
    // False while a call has hung (see above) and from then until a call is
    // answered again.
    bool answering() const;
    // How many calls of the calling thread got no answer within its budget
    // (failed at once or left running), ever: a caller compares two counts.
    static quint64 callsCutShort();
    // Called, on the bounded thread, for each write it does not send because
    // the server does not answer; an empty function for none.
    static void whenWriteNotSent(std::function<void()> hook);

    std::recursive_mutex& lock() const { return mutex_; }

    // Calls Init and opens the table; after quit() (which calls Quit once)
    // the table stays closed.
    void init();
    void quit();
    bool isOpen() const;

    // Item ids are passed as Latin-1; texts come back as Latin-1. A closed
    // table gives ok = false and the failure value.

    // A snapshot of a refresh pass: the items are read in one request, and
    // until the matching endSnapshot the getters called on this thread answer
    // from it what they would have read, as long as they ask for an item in
    // the kind (and text size) it was read in; any other item is read as
    // always. A write, from any thread, drops what was read: a value written
    // in a pass is read afresh. Snapshots nest (a sweep inside a module pass);
    // the outermost end drops them. False, and nothing changes, when the
    // library cannot read many items or the request got no answer.
    bool beginSnapshot(std::vector<ItemRead> items);
    void endSnapshot();

    // The items of a snapshot read ahead, on any thread, without holding the
    // lock: the calls of other threads go on meanwhile. A write made after the
    // read began (from any thread) makes it unusable, as a write in a pass
    // drops what the pass read.
    struct ReadAhead {
        std::vector<ItemRead> items;
        quint64 writesBefore = 0;  // the table's write count when the read began
        bool answered = false;
    };
    ReadAhead readAhead(std::vector<ItemRead> items);
    // Begins a snapshot with what was read ahead, as beginSnapshot(items)
    // does; false, and nothing changes, when the read got no answer or a write
    // was made since it began.
    bool beginSnapshot(ReadAhead read);

    // Whether the library reads many items in one request.
    bool canReadMany() const;
    // Reads the items in one request; false (every item with the failure
    // value) when the table is closed, the library cannot, or the request
    // got no answer.
    bool readMany(std::vector<ItemRead>& items, Source source);

    bool getBool(const QString& itemId, bool* ok = nullptr);
    quint8 getUw8(const QString& itemId, bool* ok = nullptr);
    quint16 getUw16(const QString& itemId, bool* ok = nullptr);
    quint32 getUw32(const QString& itemId, bool* ok = nullptr);
    float getFloat(const QString& itemId, bool* ok = nullptr);
    QString getString(const QString& itemId, int bufferSize = kItemTextSize);
    QString moduleListText();
    QString channelListText();

    void setBool(const QString& itemId, bool value);
    void setUw8(const QString& itemId, quint8 value);
    void setUw16(const QString& itemId, quint16 value);
    void setUw32(const QString& itemId, quint32 value);
    void setFloat(const QString& itemId, float value);

private:
    // What every setter does: drops the snapshot, counts the write and, while
    // the library is open, writes the item through that export.
    template <typename T, typename Fn>
    void writeItem(Fn fn, const QString& itemId, T value);
    QString listText(void (*fn)(char*));
    // The snapshot's answer for the item, read in this kind; nullptr when none.
    const ItemRead* snapshotted(const QString& itemId, Kind kind, int textSize = kItemTextSize) const;
    void dropSnapshot();

    using Deadline = std::chrono::steady_clock::time_point;
    // A read of the library: on the caller thread when this thread's calls
    // are bounded (see above), else here. The call gives whether it was
    // answered; it owns what it reads into. False when it did not finish by
    // the deadline or was not made.
    bool callLibrary(std::function<bool()> call, Deadline deadline);
    // A write: made here while the server answers, not made (false) on a
    // bounded thread while it does not; one that hangs marks it so.
    bool writeLibrary(const std::function<void()>& call);
    template <typename T>
    T readValue(T (*fn)(const char*, bool*), const QString& itemId, bool* ok);
    // The table's lock, taken by the deadline on a bounded thread (else
    // waited for); false when not taken.
    class Hold;
    // This thread's deadline for a call, when its calls are bounded.
    static Deadline deadline();
    bool callGetValues(std::vector<ItemRead>& items, Source source, Deadline deadline);

    struct Caller;
    Functions fn_;
    std::shared_ptr<Caller> caller_;
    // False once a call hung without an answer, until one is answered.
    // Shared with calls left running on the caller thread.
    std::shared_ptr<std::atomic<bool>> answered_ = std::make_shared<std::atomic<bool>>(true);
    std::atomic<bool> open_{false};
    mutable std::recursive_mutex mutex_;
    struct Snapshot {
        std::thread::id owner;
        int depth = 0;                                // begun and not yet ended
        QHash<QString, std::vector<ItemRead>> items;  // by item id: one per kind read
    };
    Snapshot snapshot_;
    std::atomic<quint64> writes_{0};  // writes made through the table
};

using OpcBindingPtr = std::shared_ptr<OpcBinding>;
