#include "platform/core/units.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPlatformSurfaceEvent>
#include <QProgressBar>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "platform/core/qtext.h"
#include "system/gbk.h"

namespace kefan {

// ---- images

ImageBytes AssetImage(const char* fileName) {
    QFile file(QStringLiteral(":/assets/") + QString::fromLatin1(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

namespace {

// Draws image bytes stretched over rect. SVG is drawn as vectors, so it stays sharp.
void PaintImage(QPainter& painter, const QRectF& rect, const ImageBytes& bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    QSvgRenderer svg(bytes);
    if (svg.isValid()) {
        svg.render(&painter, rect);
        return;
    }
    QImage image;
    if (image.loadFromData(bytes)) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, image);
    }
}

void DrawBorder(QPainter& painter, const QRect& rect, Border border) {
    if (border == Border::Single) {
        painter.setPen(QColor(0, 0, 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    } else if (border == Border::Sunken) {
        painter.setPen(QColor(160, 160, 160));
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.setPen(QColor(255, 255, 255));
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
    }
}

// Draws image bytes at their own size times factor from the top-left corner of rect, clipped
// to it.
void PaintImageAtOwnSize(QPainter& painter, const QRect& rect, const ImageBytes& bytes,
                         double factor) {
    if (bytes.isEmpty()) {
        return;
    }
    QSvgRenderer svg(bytes);
    QSize size;
    if (svg.isValid()) {
        size = svg.defaultSize();
    } else {
        QImage image;
        if (image.loadFromData(bytes)) {
            size = image.size();
        }
    }
    if (!size.isValid() || size.isEmpty()) {
        PaintImage(painter, rect, bytes);
        return;
    }
    painter.save();
    painter.setClipRect(rect);
    PaintImage(painter, QRectF(rect.topLeft(), QSizeF(size) * factor), bytes);
    painter.restore();
}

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

// ---- label

// Where a label of its own row lies. The toolkit composes a top-level window that holds a
// browser view through OpenGL, and in software where there is no GPU: on every flush it copies
// the whole window's image and draws it again, also for a one-pixel move of a label. Once the
// window is on screen, the label is drawn in a window of its own instead: a row as wide as the
// label's parent at the label's top and height, placed in the top-level window as a child
// window but with its own image, flushed alone and without OpenGL. The row draws the parent
// beneath the label, and shows only while some of the label shows.
class Label::Row : public QWidget {
    class Window : public QWidget {
    public:
        Window(QWidget* beneath, QPoint origin)
            : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                   Qt::WindowTransparentForInput),
              m_beneath(beneath),
              m_origin(origin) {
            setAttribute(Qt::WA_OpaquePaintEvent);
            setAttribute(Qt::WA_ShowWithoutActivating);
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }

        // Where the row's top-left lies in the parent beneath.
        void SetOrigin(QPoint origin) {
            if (origin != m_origin) {
                m_origin = origin;
                update();
            }
        }

    protected:
        void paintEvent(QPaintEvent* event) override {
            // The parent's own drawing, without its children.
            const QRect area = event->rect();
            const qreal ratio = devicePixelRatioF();
            QImage image(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            m_beneath->render(&image, QPoint(), QRegion(area.translated(m_origin)), {});
            QPainter painter(this);
            painter.drawImage(area.topLeft(), image);
        }

    private:
        QWidget* m_beneath;
        QPoint m_origin;
    };

public:
    // Covers its parent, so that the label's place in it is its place in the parent until it
    // moves into its window.
    explicit Row(QWidget* parent) : QWidget(parent), m_label(new QLabel(this)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
        parent->installEventFilter(this);
        m_label->installEventFilter(this);
    }

    // The label goes with its window, if it has one by then.
    ~Row() override {
        m_closing = true;
        delete m_window.data();
    }

    QLabel* Label() const { return m_label; }

    QRect Placement() const { return {m_label->x(), m_top, m_label->width(), m_label->height()}; }

    void Place(const QRect& rect) {
        m_top = rect.y();
        if (m_window) {
            m_label->setGeometry(rect.x(), 0, rect.width(), rect.height());
        } else {
            m_label->setGeometry(rect);
        }
        Fit();
    }

protected:
    // An ancestor hidden or shown again: the window of its own is no child of theirs.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) Fit();
        return QWidget::event(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == m_topLevel && type == QEvent::WindowStateChange) {
            Fit();
        } else if (watched == parentWidget() && type == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            Fit();
        } else if (watched == m_label &&
                   (type == QEvent::ShowToParent || type == QEvent::HideToParent)) {
            Fit();
        } else if (watched == m_waitingFor && type == QEvent::Expose) {
            // After the window's own handling, which makes it count as exposed.
            QTimer::singleShot(0, this, [this] { Fit(); });
        } else if (watched == m_topWindow && type == QEvent::PlatformSurface &&
                   static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                       QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            // The row's window lives in the top-level's and would go with it.
            Close();
        }
        return false;
    }

private:
    void Fit() {
        if (m_closing) return;
        if (window() != m_topLevel) {
            if (m_topLevel) m_topLevel->removeEventFilter(this);
            m_topLevel = window();
            m_topLevel->installEventFilter(this);
        }
        const QRect placed = Placement();
        // A window of its own would stay above whatever fills the screen (a full-screen
        // video): none while the top-level window is full screen.
        const bool shows = isVisible() && !m_label->isHidden() && placed.intersects(rect()) &&
                           !m_topLevel->isFullScreen();
        if (!m_window && shows) Open();
        if (!m_window) return;
        const QRect where(mapTo(window(), QPoint(0, m_top)), QSize(width(), placed.height()));
        if (m_window->geometry() != where) m_window->setGeometry(where);
        m_window->SetOrigin(mapTo(parentWidget(), QPoint(0, m_top)));
        if (shows == m_window->isHidden()) m_window->setVisible(shows);
    }

    // Once the top-level window is on screen: exposed, not only shown. Under Wayland a child
    // window made before its top-level surface is mapped is never drawn.
    void Open() {
        QWindow* top = window()->windowHandle();
        if (!top || !top->handle() || !window()->isVisible()) return;
        if (!top->isExposed()) {
            // Asked again when it is.
            if (m_waitingFor != top) {
                if (m_waitingFor) m_waitingFor->removeEventFilter(this);
                m_waitingFor = top;
                top->installEventFilter(this);
            }
            return;
        }
        if (m_waitingFor) {
            m_waitingFor->removeEventFilter(this);
            m_waitingFor = nullptr;
        }
        auto* own = new Window(parentWidget(), mapTo(parentWidget(), QPoint(0, m_top)));
        own->winId();
        own->windowHandle()->setParent(top);
        m_window = own;
        m_topWindow = top;
        top->installEventFilter(this);
        const QRect placed = Placement();
        m_label->setParent(own);
        m_label->setGeometry(placed.x(), 0, placed.width(), placed.height());
        m_label->show();
    }

    // Back to drawing the label in the top-level window.
    void Close() {
        if (!m_window) return;
        m_closing = true;
        const QRect placed = Placement();
        const bool hidden = m_label->isHidden();
        m_label->setParent(this);
        m_label->setGeometry(placed);
        m_label->setVisible(!hidden);
        if (m_topWindow) m_topWindow->removeEventFilter(this);
        delete m_window.data();
        m_closing = false;
    }

    QLabel* m_label;
    int m_top = 0;
    QPointer<Window> m_window;
    QPointer<QWindow> m_topWindow;
    QPointer<QWindow> m_waitingFor;  // a top-level window shown but not yet exposed
    QPointer<QWidget> m_topLevel;    // watched for full screen
    bool m_closing = false;
};

Label::Label(QWidget* parent, std::string name, const Look& look)
    : Unit(std::move(name), look.ownRow ? (new Row(parent))->Label() : new QLabel(parent)) {
    m_label = static_cast<QLabel*>(Widget());
    if (look.ownRow) m_row = static_cast<Row*>(m_label->parentWidget());
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAutoFillBackground(!look.transparent);
    if (!look.transparent) {
        MarkDragSurface(m_label);
    }
    if (look.transparent) {
        m_label->setAttribute(Qt::WA_TranslucentBackground);
        // Clicks go through a transparent label to what lies beneath, as with the original
        // toolkit's transparent labels.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ApplyLook(m_label, look.font, look.colourSet ? &look.text : nullptr,
              look.backgroundSet && !look.transparent ? &look.background : nullptr);
}

// The label goes with its row.
Label::~Label() { delete m_row.data(); }

QWidget* Label::Host() const { return m_row ? m_row.data() : Widget(); }

QRect Label::Placement() const { return m_row ? m_row->Placement() : Unit::Placement(); }

void Label::Place(const QRect& rect) {
    if (m_row) {
        m_row->Place(rect);
    } else {
        Unit::Place(rect);
    }
}

void Label::SetCaption(const std::string& caption) {
    m_caption = caption;
    m_label->setText(ToQString(ShownText(caption)));
}

// ---- picture box

class PictureBox::View : public QWidget {
public:
    View(PictureBox& box, QWidget* parent, const Look& look)
        : QWidget(parent), m_box(box), m_look(look) {
        MarkDragSurface(this);
    }

    ImageBytes picture;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (m_look.backgroundSet) {
            painter.fillRect(rect(),
                             QColor(m_look.background.r, m_look.background.g, m_look.background.b));
        }
        PaintImage(painter, rect(), picture);
        DrawBorder(painter, rect(), m_look.border);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A press a unit inside the box hands on to its parents is that unit's, not the box's.
        if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr) {
            Dispatch(m_box.onLeftButtonPressed);
        }
        QWidget::mousePressEvent(event);
    }

private:
    PictureBox& m_box;
    Look m_look;
};

PictureBox::PictureBox(QWidget* parent, std::string name, const Look& look)
    : Unit(std::move(name), new View(*this, parent, look)) {
    m_box = static_cast<View*>(Unit::Widget());
}

const ImageBytes& PictureBox::Picture() const { return m_box->picture; }

void PictureBox::SetPicture(const ImageBytes& image) {
    m_box->picture = image;
    m_box->update();
}

// ---- picture button

namespace {

// Whether the user is moving through the windows with the keyboard: from a Tab until the next
// mouse press. Focus rings show only meanwhile, so a mouse user never sees one, also when a
// click hides the focused unit and the focus moves on by itself.
class KeyboardMoves : public QObject {
public:
    static bool On() { return s_on; }

    // Watches the program's input once the toolkit stands.
    static void Watch() {
        static QPointer<KeyboardMoves> watcher;
        if (!watcher && qApp) {
            watcher = new KeyboardMoves(qApp);
            qApp->installEventFilter(watcher);
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Tab || key == Qt::Key_Backtab) Set(true);
                break;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: Set(false); break;
            default: break;
        }
        return false;
    }

private:
    using QObject::QObject;

    static void Set(bool on) {
        if (on == s_on) return;
        s_on = on;
        if (QWidget* focus = QApplication::focusWidget()) focus->update();
    }

    static inline bool s_on = false;
};

// A bright band edged in black on both sides, its corners rounded like the images': it stands
// out on the grey background, on the dark landing picture and on light images alike.
void PaintFocusRing(QPainter& painter, const QRect& rect) {
    if (rect.width() < 8 || rect.height() < 8) return;
    const QRectF line = QRectF(rect).adjusted(2, 2, -2, -2);
    const qreal radius = std::min<qreal>(6, std::min(line.width(), line.height()) / 4);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0), 4));
    painter.drawRoundedRect(line, radius, radius);
    painter.setPen(QPen(QColor(255, 204, 0), 2));
    painter.drawRoundedRect(line, radius, radius);
}

}  // namespace

class PictureButton::View : public QWidget {
public:
    View(PictureButton& button, QWidget* parent) : QWidget(parent), m_button(button) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Tab reaches the button; a click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setProperty(kMark, true);
    }

    static constexpr const char* kMark = "kefanPictureButton";

    ImageBytes normal, hover, pressed, checked;
    bool isHovered = false;
    bool isPressed = false;

    bool IsToggle() const { return !checked.isEmpty(); }
    bool Checked() const { return IsToggle() && normal == checked; }

    // From a screen reader: after the request has been answered, since the handler may wait.
    void PressLater() {
        QTimer::singleShot(0, this, [this] { Dispatch(m_button.onClicked); });
    }

    static QAccessibleInterface* Accessible(const QString&, QObject* object);

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ImageBytes* image = &normal;
        if (isPressed && isHovered && !pressed.isEmpty()) {
            image = &pressed;
        } else if (isHovered && !hover.isEmpty()) {
            image = &hover;
        }
        PaintImageAtOwnSize(painter, rect(), *image, ScaleFactor(this));
        if (hasFocus() && KeyboardMoves::On()) {
            // Around the part that shows: a button may reach beyond its parent's edge.
            PaintFocusRing(painter, rect() & parentWidget()->rect().translated(-pos()));
        }
    }
    void enterEvent(QEnterEvent*) override {
        isHovered = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        isHovered = false;
        update();
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Space:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Select:
                // A held key presses once.
                if (!event->isAutoRepeat()) Dispatch(m_button.onClicked);
                return;
            default: QWidget::keyPressEvent(event);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            isPressed = true;
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !isPressed) {
            return;
        }
        isPressed = false;
        update();
        if (rect().contains(event->position().toPoint())) {
            Dispatch(m_button.onClicked);
        }
    }

private:
    PictureButton& m_button;
};

namespace {

// A picture button as a screen reader sees it: a button that can be pressed, and for a toggle
// whether it is on. Name and description are the widget's (its tooltip when it has no
// description).
class PictureButtonAccess : public QAccessibleWidget {
public:
    using Press = std::function<void()>;
    PictureButtonAccess(QWidget* widget, std::function<bool()> toggle,
                        std::function<bool()> checked, Press press)
        : QAccessibleWidget(widget, QAccessible::Button),
          m_toggle(std::move(toggle)),
          m_checked(std::move(checked)),
          m_press(std::move(press)) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (m_toggle()) {
            state.checkable = true;
            state.checked = m_checked();
        }
        return state;
    }

    QStringList actionNames() const override {
        if (!widget()->isEnabled()) return QAccessibleWidget::actionNames();
        return QStringList{m_toggle() ? toggleAction() : pressAction()} +
               QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) return;
        if (name == pressAction() || name == toggleAction()) {
            m_press();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    std::function<bool()> m_toggle, m_checked;
    Press m_press;
};

}  // namespace

QAccessibleInterface* PictureButton::View::Accessible(const QString& className, QObject* object) {
    // Known by a mark, not by dynamic_cast: the factory is asked about every object, also the
    // browser engine's, whose classes carry no type information.
    if (className != QLatin1String("QWidget") || !object->isWidgetType() ||
        !object->property(kMark).toBool()) {
        return nullptr;
    }
    auto* view = static_cast<View*>(static_cast<QWidget*>(object));
    return new PictureButtonAccess(
        view, [view] { return view->IsToggle(); }, [view] { return view->Checked(); },
        [view] { view->PressLater(); });
}

PictureButton::PictureButton(QWidget* parent, std::string name)
    : Unit(std::move(name), new View(*this, parent)) {
    m_button = static_cast<View*>(Unit::Widget());
    // Once, after the toolkit's own: the last factory installed is asked first.
    static const bool installed = [] {
        QAccessible::installFactory(&View::Accessible);
        return true;
    }();
    (void)installed;
    KeyboardMoves::Watch();
}

const ImageBytes& PictureButton::Image() const { return m_button->normal; }

void PictureButton::SetImage(const ImageBytes& image) {
    const bool wasChecked = m_button->Checked();
    m_button->normal = image;
    m_button->update();
    if (m_button->Checked() != wasChecked && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(m_button, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void PictureButton::SetHoverImage(const ImageBytes& image) {
    m_button->hover = image;
    m_button->update();
}

void PictureButton::SetPressedImage(const ImageBytes& image) {
    m_button->pressed = image;
    m_button->update();
}

void PictureButton::SetCheckedImage(const ImageBytes& image) { m_button->checked = image; }

// ---- page control

PageControl::PageControl(QWidget* parent, std::string name, int pageCount)
    : Unit(std::move(name), new QStackedWidget(parent)) {
    m_stack = static_cast<QStackedWidget*>(Widget());
    for (int i = 0; i < pageCount; ++i) {
        auto* page = new QWidget(m_stack);
        page->setObjectName(QStringLiteral("%1").arg(i + 1));
        m_stack->addWidget(page);
    }
}

int PageControl::CurrentPage() const { return m_stack->currentIndex(); }

void PageControl::SetCurrentPage(int page) {
    if (page >= 0 && page < m_stack->count()) {
        m_stack->setCurrentIndex(page);
    }
}

int PageControl::PageCount() const { return m_stack->count(); }

QWidget* PageControl::Page(int index) const { return m_stack->widget(index); }

// ---- progress bar

ProgressBar::ProgressBar(QWidget* parent, std::string name)
    : Unit(std::move(name), new QProgressBar(parent)) {
    m_bar = static_cast<QProgressBar*>(Widget());
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    // Drawn by the style sheet so it looks the same on every desktop theme.
    m_bar->setStyleSheet(QStringLiteral(
        "QProgressBar{border:1px solid rgb(44,77,103);border-radius:3px;"
        "background:rgb(10,24,37);}"
        "QProgressBar::chunk{border-radius:2px;background:qlineargradient(x1:0,y1:0,x2:1,y2:0,"
        "stop:0 rgb(255,170,79),stop:0.6 rgb(242,100,31),stop:1 rgb(44,199,184));}"));
}

int ProgressBar::Position() const { return m_bar->value(); }

void ProgressBar::SetPosition(int position) { m_bar->setValue(std::clamp(position, 0, 100)); }

// ---- timer

Timer::Timer(std::string name, int intervalMs, bool running)
    : Unit(std::move(name)), m_timer(new QTimer), m_interval(intervalMs) {
    m_timer->setTimerType(Qt::PreciseTimer);
    SetInterval(intervalMs);
    // A tick is a handler of its own: none runs while another handler runs, also not from a
    // message box's loop inside one.
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] {
        if (!BlockingWait::Active() && !HandlerRunning()) Dispatch(onFired);
    });
    if (running) {
        // Starts with the message loop, like the original toolkit's timers.
        QTimer::singleShot(0, m_timer, [this] {
            if (m_interval > 0) m_timer->start();
        });
    }
}

Timer::~Timer() { delete m_timer; }

void Timer::SetInterval(int intervalMs) {
    m_interval = intervalMs;
    // Interval 0 stops the timer, as on the original toolkit.
    if (intervalMs <= 0) {
        m_timer->stop();
        return;
    }
    m_timer->setInterval(std::max(16, intervalMs));
}

int Timer::PeriodMs() const { return m_timer->interval(); }

bool Timer::Running() const { return m_timer->isActive(); }

void Timer::SetRunning(bool running) {
    if (running && m_interval > 0) {
        m_timer->start();
    } else {
        m_timer->stop();
    }
}

}  // namespace kefan
