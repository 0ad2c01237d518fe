/*
 * Makes the widgets and nested layouts below a form work out their sizes afresh.
 */
#include "FormLayouts.h"

#include <QLayout>
#include <QWidget>

void refreshLayouts(QWidget* form)
{
    for (QWidget* widget : form->findChildren<QWidget*>())
        widget->updateGeometry();
    for (QLayout* layout : form->findChildren<QLayout*>())
        layout->invalidate();
}
