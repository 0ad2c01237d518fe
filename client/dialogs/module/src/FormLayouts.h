#pragma once

class QWidget;

// Sizes asked while a form is built, before its texts are set, stay cached in
// the nested layouts of tab pages that have not been shown yet, so the
// window's minimum size would leave those texts out (and cut them off) until
// each page is opened. Drops every cached layout size below `form`; call it
// whenever the form's texts have been set.
void refreshLayouts(QWidget* form);
