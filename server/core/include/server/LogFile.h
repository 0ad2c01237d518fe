#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "opctk/Variant.h"
#include "server/CanFrame.h"

// The per-line log file: numbered files <path>/<baseName>_NNN.log, one line per
// event, kinds selected by the level bits, rollover after 1,000,001 counted lines.
class LogFile {
public:
    enum Kind : std::uint16_t {
        GENERAL = 0x01,
        DEVICE = 0x02,
        ITEM_READ = 0x04,
        ITEM_WRITE = 0x08,
        ITEM_CHANGE = 0x10,
        CAN_RX = 0x20,
        CAN_TX_READ = 0x40,
        CAN_TX_WRITE = 0x80,
    };
    static constexpr int kRolloverLines = 1000000;

    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void start();
    void stop();
    void setLevel(std::uint16_t level);
    void setPath(const std::string& directory);
    void setBaseName(const std::string& name);  // path separators are replaced

    std::uint16_t level() const { return level_.load(std::memory_order_relaxed); }
    std::string path() const;
    bool isLogging() const;
    int fileIndex() const;
    std::string currentFileName() const;

    void message(const std::string& text);
    void deviceMessage(const std::string& text);
    void itemRead(const std::string& itemId, const opctk::ValueQT& value);
    void itemWrite(const std::string& itemId, const opctk::ValueQT& value);
    void itemChange(const std::string& itemId, const opctk::ValueQT& value);
    void canTxRead(const CanFrame& frame);
    void canTxWrite(const CanFrame& frame);
    void canRx(std::uint32_t idWord, const std::uint8_t* buffer, const char* timeText);

private:
    friend class LogFileTestPeer;  // tests reach the line count to try the rollover

    bool enabled(Kind kind) const { return (level() & kind) != 0; }
    void writeLine(Kind kind, const std::string& body);  // body after the time stamp
    void writeRaw(const std::string& line);              // under the lock, while a file is open
    std::string fileName(int index) const;
    int findFreeIndex(int from = 0) const;
    bool openFile(int index);  // exclusive create, no link following; tries next index on a clash
    void closeFile();
    void startLocked();
    void countLine();
    static std::string timeStamp();

public:
    // The text with control characters written as \n, \r, \t or \xHH and a
    // backslash as \\, so that it stays on one line of the log.
    static std::string escapeControls(const std::string& text);

private:
    std::atomic<std::uint16_t> level_{0};
    bool logging_ = false;
    int fd_ = -1;
    int lineCount_ = 0;
    int fileIndex_ = -1;
    std::string path_;
    std::string baseName_;
    mutable std::mutex lock_;
};
