// The one-line and the multi-line edit box of units.h.
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include "platform/core/qtext.h"
#include "platform/core/units.h"

namespace kefan {

namespace {

QString ColourCss(const Rgb& c) {
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b);
}

}  // namespace

// ---- edit box

class EditBox::View : public QLineEdit {
public:
    View(EditBox& box, QWidget* parent) : QLineEdit(parent), m_box(box) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            Dispatch(m_box.onLeftButtonPressed);
        }
        QLineEdit::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QLineEdit::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton) {
            Dispatch(m_box.onDoubleClicked);
        }
    }

private:
    EditBox& m_box;
};

EditBox::EditBox(QWidget* parent, std::string name, const Look& look)
    : Unit(std::move(name), new View(*this, parent)) {
    m_edit = static_cast<QLineEdit*>(Widget());
    // Long links must fit: the default limit of 32767 characters would cut them silently.
    m_edit->setMaxLength(16 * 1024 * 1024);
    QString css;
    if (look.border == Border::None) {
        css += QStringLiteral("QLineEdit{border:none;");
    } else if (look.border == Border::Single) {
        css += QStringLiteral("QLineEdit{border:1px solid rgb(0,0,0);");
    } else {
        css += QStringLiteral("QLineEdit{border:2px inset rgb(160,160,160);");
    }
    if (look.colours) {
        css += QStringLiteral("color:%1;background:%2;")
                   .arg(ColourCss(look.text), ColourCss(look.background));
    }
    css += QStringLiteral("padding:0 4px;}");
    m_edit->setStyleSheet(css);
    ApplyLook(m_edit, look.font, nullptr, nullptr);
    // Every change but the program's own (SetContent blocks the signal): typing, and also a
    // screen reader's or an input tool's writing, which the toolkit does not count as an edit.
    QObject::connect(m_edit, &QLineEdit::textChanged, m_edit, [this] { EditedByUser(); });
}

void EditBox::SetContent(const std::string& content) {
    m_content = content;
    {
        const QSignalBlocker block(m_edit);
        m_edit->setText(ToQString(content));
        m_edit->setCursorPosition(0);
    }
    Dispatch(onContentChanged);
}

void EditBox::EditedByUser() {
    m_content = FromQString(m_edit->text());
    Dispatch(onContentChanged);
}

// ---- multi-line edit box

MultiLineEditBox::MultiLineEditBox(QWidget* parent, std::string name, const FontSpec& font)
    : Unit(std::move(name), new QPlainTextEdit(parent)) {
    m_edit = static_cast<QPlainTextEdit*>(Widget());
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next unit rather than writing a tab character: the box never holds
    // the keyboard for good.
    m_edit->setTabChangesFocus(true);
    ApplyLook(m_edit, font, nullptr, nullptr);
    QObject::connect(m_edit, &QPlainTextEdit::textChanged, m_edit, [this] {
        // Back to the program's own line breaks.
        m_content =
            FromQString(m_edit->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
        Dispatch(onContentChanged);
    });
}

void MultiLineEditBox::SetContent(const std::string& content) {
    m_content = content;
    {
        const QSignalBlocker block(m_edit);
        // The widget breaks lines at "\n"; a carriage return before it would show as a box.
        m_edit->setPlainText(
            ToQString(content).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    Dispatch(onContentChanged);
}

}  // namespace kefan
