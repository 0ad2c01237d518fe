#pragma once
// Reaching the widgets of a dialog's form by their object names, as the main
// window's users and the auto-connections know them.

#include <QCheckBox>
#include <QLayout>
#include <QObject>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace formaccess {

// The widget named `name` below `root`; a missing one fails the test.
template <class T>
T* child(const QObject* root, const QString& name)
{
    T* found = root->findChild<T*>(name);
    if (!found)
        throw std::runtime_error("form has no " + name.toStdString());
    return found;
}

// The names of the checked check boxes among `names`, in their order.
inline QStringList checkedAmong(const QObject* root, const QStringList& names)
{
    QStringList checked;
    for (const QString& name : names)
        if (child<QCheckBox>(root, name)->isChecked())
            checked << name;
    return checked;
}

// The position of `widget` within `layout`, or -1.
inline int placeIn(const QLayout* layout, const QWidget* widget)
{
    return layout->indexOf(const_cast<QWidget*>(widget));
}

}  // namespace formaccess
