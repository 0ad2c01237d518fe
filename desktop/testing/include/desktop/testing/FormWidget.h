#pragma once
// Finds a widget of a window's form by its object name, as the user and the
// main window know it. A missing name fails the test at once.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <stdexcept>

namespace desktop::testing {

template <class T>
T* formWidget(const QObject& root, const QString& name)
{
    T* found = root.findChild<T*>(name);
    if (!found) {
        ADD_FAILURE() << "no widget named " << name.toStdString();
        throw std::runtime_error(name.toStdString());
    }
    return found;
}

}  // namespace desktop::testing
