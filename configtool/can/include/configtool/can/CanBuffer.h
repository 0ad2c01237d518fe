#pragma once
// The buffers the tool hands to the CAN library. Each is made afresh, all
// zero, for every call, so that nothing of an earlier frame can be read back.

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <initializer_list>

// 12 bytes: byte 0 the length code, bytes 1 to 8 the data bytes D0 to D7,
// bytes 9 to 11 spare.
struct CanBuffer {
    std::array<quint8, 12> bytes{};

    // A request frame: the length code and the data bytes D0, D1, ...
    static CanBuffer request(std::initializer_list<quint8> data)
    {
        CanBuffer buffer;
        int n = 0;
        for (quint8 byte : data) {
            if (n == 8)
                break;
            buffer.bytes[1 + n++] = byte;
        }
        buffer.bytes[0] = static_cast<quint8>(n);
        return buffer;
    }

    quint8* raw() { return bytes.data(); }
    const quint8* raw() const { return bytes.data(); }

    // The frame's length: its length code, never more than the 8 data bytes.
    int length() const { return qMin<int>(bytes[0], 8); }
    // Whether Dn lies within the frame.
    bool has(int n) const { return n >= 0 && n < length(); }
    // Dn, or 0 when it lies beyond the frame's length.
    quint8 d(int n) const { return has(n) ? bytes[1 + n] : 0; }
};

// The time text: 20 characters, NUL-terminated. Every send and request passes
// "00:00:00.000"; a read gets the frame's time back.
struct CanTimeText {
    std::array<char, 20> text{'0', '0', ':', '0', '0', ':', '0', '0', '.', '0', '0', '0'};

    // All zero, for a read.
    static CanTimeText empty()
    {
        CanTimeText time;
        time.text.fill('\0');
        return time;
    }

    char* raw() { return text.data(); }
    // The text the library left, read no further than the buffer.
    QString toString() const
    {
        const auto end = std::find(text.begin(), text.end(), '\0');
        return QString::fromLatin1(text.data(), static_cast<int>(end - text.begin()));
    }
};
