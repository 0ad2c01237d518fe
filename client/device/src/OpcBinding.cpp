#include "client/device/OpcBinding.h"

#include <vector>

OpcBinding::OpcBinding(const Functions& functions)
    : fn_(functions)
{
}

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

} // namespace

bool OpcBinding::getBool(const QString& itemId, bool* ok)
{
    std::scoped_lock hold(mutex_);
    return readItem<bool>(open_, fn_.getBool, itemId, ok);
}

quint8 OpcBinding::getUw8(const QString& itemId, bool* ok)
{
    std::scoped_lock hold(mutex_);
    return readItem<quint8>(open_, fn_.getUw8, itemId, ok);
}

quint16 OpcBinding::getUw16(const QString& itemId, bool* ok)
{
    std::scoped_lock hold(mutex_);
    return readItem<quint16>(open_, fn_.getUw16, itemId, ok);
}

quint32 OpcBinding::getUw32(const QString& itemId, bool* ok)
{
    std::scoped_lock hold(mutex_);
    return readItem<quint32>(open_, fn_.getUw32, itemId, ok);
}

float OpcBinding::getFloat(const QString& itemId, bool* ok)
{
    std::scoped_lock hold(mutex_);
    return readItem<float>(open_, fn_.getFloat, itemId, ok);
}

QString OpcBinding::getString(const QString& itemId, int bufferSize)
{
    std::scoped_lock hold(mutex_);
    if (!open_ || bufferSize <= 0)
        return QString();
    std::vector<char> buffer(static_cast<size_t>(bufferSize), '\0');
    fn_.getString(itemId.toLatin1().constData(), buffer.data());
    buffer.back() = '\0';
    return QString::fromLatin1(buffer.data());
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

namespace {

template <typename T, typename Fn>
void writeItem(bool open, Fn fn, const QString& itemId, T value)
{
    if (open)
        fn(itemId.toLatin1().constData(), value);
}

} // namespace

void OpcBinding::setBool(const QString& itemId, bool value)
{
    std::scoped_lock hold(mutex_);
    writeItem(open_, fn_.setBool, itemId, value);
}

void OpcBinding::setUw8(const QString& itemId, quint8 value)
{
    std::scoped_lock hold(mutex_);
    writeItem(open_, fn_.setUw8, itemId, value);
}

void OpcBinding::setUw16(const QString& itemId, quint16 value)
{
    std::scoped_lock hold(mutex_);
    writeItem(open_, fn_.setUw16, itemId, value);
}

void OpcBinding::setUw32(const QString& itemId, quint32 value)
{
    std::scoped_lock hold(mutex_);
    writeItem(open_, fn_.setUw32, itemId, value);
}

void OpcBinding::setFloat(const QString& itemId, float value)
{
    std::scoped_lock hold(mutex_);
    writeItem(open_, fn_.setFloat, itemId, value);
}
