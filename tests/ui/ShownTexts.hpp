#pragma once
// Every painted or label text shown inside a widget.

#include "ui/TextStyles.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace bw::test {

// Every painted or label text shown inside `root`.
inline QStringList textsIn(QWidget* root) {
    QCoreApplication::processEvents();
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        if (auto* t = dynamic_cast<StyledText*>(w)) out << t->text();
        else if (auto* p = dynamic_cast<PathText*>(w)) out << p->text();
        else if (auto* l = dynamic_cast<QLabel*>(w)) out << l->text();
        else if (auto* i = dynamic_cast<IssueLabel*>(w)) out << i->message();
    }
    return out;
}

} // namespace bw::test
