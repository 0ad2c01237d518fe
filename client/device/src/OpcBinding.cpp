#include "client/device/OpcBinding.h"

#include <algorithm>
#include <vector>

OpcBinding::OpcBinding(const Functions& functions) : fn_(functions) {}

void OpcBinding::init()
{
    std::scoped_lock hold(mutex_);
    if (open_ || !fn_.init)
        return;
    fn_.init();
    open_ = true;
}

void OpcBinding::quit()
{
    std::scoped_lock hold(mutex_);
    if (!open_)
        return;
    open_ = false;
    snapshot_ = Snapshot{};
    fn_.quit();
}

bool OpcBinding::isOpen() const
{
    std::scoped_lock hold(mutex_);
    return open_;
}

namespace {

template <typename T, typename Fn>
T readItem(bool open, Fn fn, const QString& itemId, bool* ok)
{
    bool flag = false;
    T value{};
    if (open)
        value = fn(itemId.toLatin1().constData(), &flag);
    if (ok)
        *ok = flag;
    return value;
}

template <typename T>
T answerOf(const OpcBinding::ItemRead& item, T value, bool* ok)
{
    if (ok)
        *ok = item.ok;
    return value;
}

}  // namespace

bool OpcBinding::getBool(const QString& itemId, bool* ok)
{
    std::scoped_lock hold(mutex_);
    if (const ItemRead* item = snapshotted(itemId, Kind::Bool))
        return answerOf<bool>(*item, item->number != 0, ok);
    return readItem<bool>(open_, fn_.getBool, itemId, ok);
}

quint8 OpcBinding::getUw8(const QString& itemId, bool* ok)
{
    std::scoped_lock hold(mutex_);
    if (const ItemRead* item = snapshotted(itemId, Kind::Uw8))
        return answerOf<quint8>(*item, static_cast<quint8>(item->number), ok);
    return readItem<quint8>(open_, fn_.getUw8, itemId, ok);
}

quint16 OpcBinding::getUw16(const QString& itemId, bool* ok)
{
    std::scoped_lock hold(mutex_);
    if (const ItemRead* item = snapshotted(itemId, Kind::Uw16))
        return answerOf<quint16>(*item, static_cast<quint16>(item->number), ok);
    return readItem<quint16>(open_, fn_.getUw16, itemId, ok);
}

quint32 OpcBinding::getUw32(const QString& itemId, bool* ok)
{
    std::scoped_lock hold(mutex_);
    if (const ItemRead* item = snapshotted(itemId, Kind::Uw32))
        return answerOf<quint32>(*item, item->number, ok);
    return readItem<quint32>(open_, fn_.getUw32, itemId, ok);
}

float OpcBinding::getFloat(const QString& itemId, bool* ok)
{
    std::scoped_lock hold(mutex_);
    if (const ItemRead* item = snapshotted(itemId, Kind::Float))
        return answerOf<float>(*item, item->real, ok);
    return readItem<float>(open_, fn_.getFloat, itemId, ok);
}

QString OpcBinding::getString(const QString& itemId, int bufferSize)
{
    std::scoped_lock hold(mutex_);
    if (const ItemRead* item = snapshotted(itemId, Kind::String, bufferSize))
        return item->text;
    if (!open_ || bufferSize <= 0)
        return QString();
    std::vector<char> buffer(static_cast<size_t>(bufferSize), '\0');
    fn_.getString(itemId.toLatin1().constData(), buffer.data());
    buffer.back() = '\0';
    return QString::fromLatin1(buffer.data());
}

bool OpcBinding::beginSnapshot(std::vector<ItemRead> items)
{
    return beginSnapshot(readAhead(std::move(items)));
}

OpcBinding::ReadAhead OpcBinding::readAhead(std::vector<ItemRead> items)
{
    ReadAhead read;
    read.items = std::move(items);
    {
        std::scoped_lock hold(mutex_);
        read.writesBefore = writes_;
        if (!open_)
            return read;
    }
    // The library serves its calls whole, and its functions never change:
    // this long read needs no lock of ours.
    read.answered = callGetValues(read.items, Source::Server);
    return read;
}

bool OpcBinding::beginSnapshot(ReadAhead read)
{
    std::scoped_lock hold(mutex_);
    const auto self = std::this_thread::get_id();
    // Another thread's pass is not this thread's: it reads as always.
    if (snapshot_.depth > 0 && snapshot_.owner != self)
        return false;
    if (!read.answered || read.writesBefore != writes_ || !open_)
        return false;
    snapshot_.owner = self;
    ++snapshot_.depth;
    for (ItemRead& item : read.items) {
        std::vector<ItemRead>& kinds = snapshot_.items[item.itemId];
        const auto same = std::find_if(kinds.begin(), kinds.end(), [&](const ItemRead& known) {
            return known.kind == item.kind && known.textSize == item.textSize;
        });
        if (same != kinds.end())
            *same = std::move(item);
        else
            kinds.push_back(std::move(item));
    }
    return true;
}

void OpcBinding::endSnapshot()
{
    std::scoped_lock hold(mutex_);
    if (snapshot_.depth == 0 || snapshot_.owner != std::this_thread::get_id())
        return;
    if (--snapshot_.depth == 0)
        snapshot_.items.clear();
}

void OpcBinding::dropSnapshot()
{
    snapshot_.items.clear();
}

const OpcBinding::ItemRead* OpcBinding::snapshotted(const QString& itemId, Kind kind, int textSize) const
{
    if (snapshot_.depth == 0 || snapshot_.items.isEmpty() || snapshot_.owner != std::this_thread::get_id())
        return nullptr;
    const auto found = snapshot_.items.constFind(itemId);
    if (found == snapshot_.items.cend())
        return nullptr;
    for (const ItemRead& item : *found)
        if (item.kind == kind && (kind != Kind::String || item.textSize == textSize))
            return &item;
    return nullptr;
}

bool OpcBinding::canReadMany() const
{
    return fn_.getValues != nullptr;
}

namespace {

int kindCode(OpcBinding::Kind kind)
{
    switch (kind) {
    case OpcBinding::Kind::Bool:
        return OPCBIND_BOOL;
    case OpcBinding::Kind::Uw8:
        return OPCBIND_UW8;
    case OpcBinding::Kind::Uw16:
        return OPCBIND_UW16;
    case OpcBinding::Kind::Uw32:
        return OPCBIND_UW32;
    case OpcBinding::Kind::Float:
        return OPCBIND_FLOAT;
    case OpcBinding::Kind::String:
        break;
    }
    return OPCBIND_STRING;
}

void clearRead(OpcBinding::ItemRead& item)
{
    item.ok = false;
    item.number = 0;
    item.real = 0.0f;
    item.text.clear();
}

}  // namespace

bool OpcBinding::readMany(std::vector<ItemRead>& items, Source source)
{
    std::scoped_lock hold(mutex_);
    if (!open_) {
        for (ItemRead& item : items)
            clearRead(item);
        return false;
    }
    return callGetValues(items, source);
}

bool OpcBinding::callGetValues(std::vector<ItemRead>& items, Source source) const
{
    for (ItemRead& item : items)
        clearRead(item);
    if (!fn_.getValues || items.empty())
        return false;
    std::vector<QByteArray> ids;
    std::vector<std::vector<char>> texts(items.size());
    std::vector<OPCbindValue> values(items.size());
    ids.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        ids.push_back(items[i].itemId.toLatin1());
        OPCbindValue& v = values[i];
        v = OPCbindValue{};
        v.itemId = ids.back().constData();
        v.kind = kindCode(items[i].kind);
        if (items[i].kind == Kind::String && items[i].textSize > 0) {
            texts[i].assign(static_cast<size_t>(items[i].textSize), '\0');
            v.text = texts[i].data();
            v.textSize = static_cast<unsigned>(items[i].textSize);
        }
    }
    const bool answered = fn_.getValues(values.data(), static_cast<unsigned>(values.size()),
                                        source == Source::Device ? OPCBIND_FROM_DEVICE : OPCBIND_FROM_SERVER);
    if (!answered)
        return false;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].ok = values[i].ok;
        items[i].number = values[i].number;
        items[i].real = values[i].real;
        if (!texts[i].empty()) {
            texts[i].back() = '\0';
            items[i].text = QString::fromLatin1(texts[i].data());
        }
    }
    return true;
}

QString OpcBinding::listText(void (*fn)(char*))
{
    std::scoped_lock hold(mutex_);
    if (!open_)
        return QString();
    std::vector<char> buffer(kListSize, '\0');
    fn(buffer.data());
    buffer.back() = '\0';
    return QString::fromLatin1(buffer.data());
}

QString OpcBinding::moduleListText()
{
    return listText(fn_.getModuleList);
}

QString OpcBinding::channelListText()
{
    return listText(fn_.getChannelList);
}

template <typename T, typename Fn>
void OpcBinding::writeItem(Fn fn, const QString& itemId, T value)
{
    std::scoped_lock hold(mutex_);
    dropSnapshot();
    ++writes_;
    if (open_)
        fn(itemId.toLatin1().constData(), value);
}

void OpcBinding::setBool(const QString& itemId, bool value)
{
    writeItem(fn_.setBool, itemId, value);
}

void OpcBinding::setUw8(const QString& itemId, quint8 value)
{
    writeItem(fn_.setUw8, itemId, value);
}

void OpcBinding::setUw16(const QString& itemId, quint16 value)
{
    writeItem(fn_.setUw16, itemId, value);
}

void OpcBinding::setUw32(const QString& itemId, quint32 value)
{
    writeItem(fn_.setUw32, itemId, value);
}

void OpcBinding::setFloat(const QString& itemId, float value)
{
    writeItem(fn_.setFloat, itemId, value);
}
