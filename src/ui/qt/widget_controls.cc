/*
 * Turns a layout table into Qt widgets and then carries out a window's reads and writes on them by
 * control name. BuildControls() must run first, because it fills the name-to-widget map that
 * Control() searches. The setters look their widget up there and check its type where the
 * operation depends on it. For controls listed in ShowAtFrameRate(), some writes wait in pending_
 * until the timer or ShowPending() passes them to Show(). Meanwhile texts_ already holds the new
 * text, so Text() does not lag behind the program.
 */
#include "ui/qt/widget_controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <vector>

#include "ui/qt/logo.h"
#include "ui/qt/text.h"
#include "ui/twips.h"

namespace actualiza {

namespace {

// The rectangle of a control in pixels, relative to its container. A line may run in either
// direction: from (10, 40) to (10, 20) in pixels it gives the corner (10, 20) and the size 1 by
// 20. Without the lower limit of 1, a vertical or horizontal line would have no area and would not
// show.
QRect Geometry(const ControlSpec& spec) {
  if (spec.kind == ControlKind::kLine) {
    // One pixel wide across its length.
    int x1 = TwipsToPixels(spec.left), y1 = TwipsToPixels(spec.top);
    int x2 = TwipsToPixels(spec.left + spec.width), y2 = TwipsToPixels(spec.top + spec.height);
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                 QSize(std::max(1, std::abs(x2 - x1)), std::max(1, std::abs(y2 - y1))));
  }
  return QRect(TwipsToPixels(spec.left), TwipsToPixels(spec.top), TwipsToPixels(spec.width),
               TwipsToPixels(spec.height));
}

// Palette roles come from the palette passed in, so these colours follow the user's theme; white
// is fixed. The standard role ends in the window text colour.
QColor ColorFor(ColorRole role, const QPalette& palette) {
  switch (role) {
    case ColorRole::kWhite:
      return Qt::white;
    case ColorRole::kButtonText:
      return palette.color(QPalette::ButtonText);
    case ColorRole::kHighlight:
      return palette.color(QPalette::Highlight);
    case ColorRole::kAppWorkspace:
      return palette.color(QPalette::Dark);
    case ColorRole::kWindowBackground:
      return palette.color(QPalette::Base);
    case ColorRole::kStandard:
      break;
  }
  return palette.color(QPalette::WindowText);
}

// Creates the widget for a control's kind with what is particular to that kind. The parent owns
// the result; name, geometry, font and colour are left to BuildControls().
QWidget* MakeWidget(const ControlSpec& spec, QWidget* parent) {
  switch (spec.kind) {
    case ControlKind::kLabel: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap((spec.flags & kWordWrap) != 0);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      // A label without the transparent flag paints its own background and so covers what lies
      // behind it.
      label->setAutoFillBackground((spec.flags & kTransparent) == 0);
      label->setText(ToDisplayText(std::string(spec.text)));
      return label;
    }
    case ControlKind::kTextBox:
      return new QLineEdit(ToQString(std::string(spec.text)), parent);
    case ControlKind::kMultiLineTextBox: {
      auto* box = new QPlainTextEdit(parent);
      // The list is the record of the run; the program writes it, the user reads it.
      box->setReadOnly(true);
      // Must come after setReadOnly(), which sets these flags itself; in the other order the
      // keyboard selection could be lost.
      box->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
      box->setVerticalScrollBarPolicy(
          (spec.flags & kVerticalScrollBar) != 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      return box;
    }
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(ToQString(std::string(spec.text)), parent);
      // Enter presses the push button that has the focus; the default button takes it only
      // while no other push button has the focus (the other controls pass Enter on to it).
      button->setAutoDefault(true);
      button->setDefault((spec.flags & kDefaultButton) != 0);
      return button;
    }
    case ControlKind::kCheckBox:
      return new QCheckBox(ToQString(std::string(spec.text)), parent);
    case ControlKind::kPage: {
      auto* page = new QFrame(parent);
      page->setFrameShape(QFrame::NoFrame);
      page->setAutoFillBackground(true);
      return page;
    }
    case ControlKind::kFrame:
      return new QGroupBox(ToQString(std::string(spec.text)), parent);
    case ControlKind::kPictureBox: {
      auto* box = new QFrame(parent);
      box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      box->setLineWidth(2);
      box->setAutoFillBackground(true);
      return box;
    }
    case ControlKind::kImage: {
      auto* image = new QLabel(parent);
      image->setPixmap(QPixmap::fromImage(LogoImage()));
      // The picture stretches to the label's size, so neither the logo nor one set later by
      // SetPicture() has to match the layout's measures.
      image->setScaledContents(true);
      return image;
    }
    case ControlKind::kLine: {
      // A line is an empty widget that shows only its background, which is why BuildControls()
      // colours its Window role instead of its text role.
      auto* line = new QWidget(parent);
      line->setAutoFillBackground(true);
      return line;
    }
    case ControlKind::kProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      return bar;
    }
  }
  return new QWidget(parent);
}

}  // namespace

// Qt takes the first family in the list that is installed, so the order is the order of
// preference. The heavy face stays at Black weight whether or not the layout also asks for bold.
QFont FontFor(const FontSpec& spec) {
  QFont font;
  if (spec.face == kHeavyFace) {
    font.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("DejaVu Sans")});
    font.setWeight(QFont::Black);
  } else {
    // A narrow face keeps the texts within the widths the layouts were designed for: the
    // welcome text's longest line only fits the label in a face as narrow as the original.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    font.setWeight(spec.bold ? QFont::Bold : QFont::Normal);
  }
  if (spec.bold) font.setWeight(spec.face == kHeavyFace ? QFont::Black : QFont::Bold);
  font.setPointSizeF(spec.points);
  font.setItalic(spec.italic);
  font.setUnderline(spec.underline);
  return font;
}

// Runs once for each window, since the maps keep the first widget entered under a name. The steps
// depend on each other: stacking and tab order look widgets up by name, so they come after the
// loop that creates them all.
void WidgetControls::BuildControls(QWidget* client, const WindowSpec& layout,
                                   std::function<void(const std::string& name)> on_click) {
  for (const ControlSpec& spec : layout.controls) {
    // A container must stand before its contents in the table. Otherwise Control() returns null
    // here and the widget, having no parent, would become a window of its own.
    QWidget* parent = spec.container.empty() ? client : Control(spec.container);
    QWidget* widget = MakeWidget(spec, parent);
    const QString name = ToQString(std::string(spec.name));
    widget->setObjectName(name);
    // Labels and buttons are announced by their text; the controls without one by their name.
    if (spec.kind == ControlKind::kTextBox || spec.kind == ControlKind::kMultiLineTextBox ||
        spec.kind == ControlKind::kProgressBar || spec.kind == ControlKind::kImage) {
      widget->setAccessibleName(name);
    }
    widget->setGeometry(Geometry(spec));
    widget->setFont(FontFor(spec.font));
    if (spec.color != ColorRole::kStandard) {
      // The colour is worked out from the widget's own palette and changes a single role in a copy
      // of it; the other roles keep their values.
      QPalette palette = widget->palette();
      QColor color = ColorFor(spec.color, palette);
      palette.setColor(spec.kind == ControlKind::kLine ? QPalette::Window : QPalette::WindowText,
                       color);
      widget->setPalette(palette);
    }
    // A check box is also a QAbstractButton, so the kind is tested too: only push buttons report
    // clicks.
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button != nullptr && spec.kind == ControlKind::kPushButton) {
      std::string button_name(spec.name);
      // The lambda holds copies of the callback and the name, because it runs long after this
      // function has returned. With the button as context, the connection ends when the button is
      // destroyed.
      QObject::connect(button, &QAbstractButton::clicked, button,
                       [on_click, button_name] { on_click(button_name); });
    }
    widgets_.emplace(std::string(spec.name), widget);
    // Keeps the label's text before its line breaks are converted, so that Text() returns a CR LF
    // as the table has it.
    if (spec.kind == ControlKind::kLabel) texts_.emplace(std::string(spec.name), spec.text);
  }

  // Stacking: within each container, from the back to the front, labels, images and lines first,
  // then the windowed controls, so that these lie in front of the others.
  for (bool windowed : {false, true}) {
    // Each raise() puts a widget in front of its siblings, so going through the table backwards
    // leaves the earliest entry in front. With the windowed controls A, B and the label L, the
    // calls are L, B, A: A ends in front of B, and both in front of L.
    for (auto it = layout.controls.rbegin(); it != layout.controls.rend(); ++it) {
      if (IsWindowed(it->kind) == windowed) Control(it->name)->raise();
    }
  }

  // Tab order: the layout's.
  std::vector<QWidget*> order;
  for (std::string_view name : TabOrder(layout)) order.push_back(Control(name));
  // Links neighbours in pairs: for A, B, C the calls are (A, B) and then (B, C).
  for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// Call it after BuildControls(), so that there is a widget whose window can own the timer. A
// second call replaces the set of controls and the interval but keeps the same timer.
void WidgetControls::ShowAtFrameRate(std::set<std::string, std::less<>> controls,
                                     std::chrono::milliseconds interval) {
  deferred_ = std::move(controls);
  if (frame_ == nullptr) {
    QWidget* any = widgets_.empty() ? nullptr : widgets_.begin()->second;
    frame_ = new QTimer(any != nullptr ? any->window() : nullptr);
    // Single shot: the timer runs only while a change is waiting, and an idle window causes no
    // wakeups.
    frame_->setSingleShot(true);
    QObject::connect(frame_, &QTimer::timeout, frame_, [this] { ShowPending(); });
  }
  frame_->setInterval(interval);
}

// Returns the record that collects a control's changes for the next frame, creating it on first
// use. Callers test Deferred() first; it is true only after ShowAtFrameRate() has created the
// timer used here. The reference is good until ShowPending() clears the map.
WidgetControls::Pending& WidgetControls::Defer(std::string_view control) {
  // The first change after a frame starts the wait for the next one; later changes join it.
  if (!frame_->isActive()) frame_->start();
  auto it = pending_.find(control);
  if (it == pending_.end()) it = pending_.emplace(std::string(control), Pending{}).first;
  return it->second;
}

void WidgetControls::ShowPending() {
  // A direct call also cancels the running wait, so the next change starts a full interval again.
  // The timer is null when no frame rate was asked for, and then nothing is pending either.
  if (frame_ != nullptr) frame_->stop();
  for (auto& [name, pending] : pending_) Show(Control(name), pending);
  pending_.clear();
}

// Applies one control's collected changes. The widget's type decides which fields count, and
// fields that were not set leave the widget as it is.
void WidgetControls::Show(QWidget* widget, Pending& pending) {
  if (auto* list = qobject_cast<QPlainTextEdit*>(widget)) {
    if (!pending.appended.isEmpty()) {
      // All the lines of a frame in one insertion at the end: one layout of the new block.
      QTextCursor cursor(list->document());
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(pending.appended);
    }
    // Comes after the insertion, so that the caret ends behind the new lines and the list scrolls
    // down to them.
    if (pending.caret_to_end) {
      list->moveCursor(QTextCursor::End);
      list->ensureCursorVisible();
    }
  } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
    if (pending.value) bar->setValue(*pending.value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (pending.text) label->setText(*pending.text);
  }
}

QWidget* WidgetControls::Control(std::string_view name) const {
  auto it = widgets_.find(name);
  return it == widgets_.end() ? nullptr : it->second;
}

// Labels and lists also record the text as given, which is what Text() returns. A label may wait
// for its frame, whereas a list, text box, button or group changes at once. Other kinds and
// unknown names are ignored.
void WidgetControls::SetText(std::string_view control, const std::string& text) {
  QWidget* widget = Control(control);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    texts_[std::string(control)] = text;
    if (Deferred(control)) {
      Defer(control).text = ToDisplayText(text);
    } else {
      label->setText(ToDisplayText(text));
    }
  } else if (auto* list = qobject_cast<QPlainTextEdit*>(widget)) {
    texts_[std::string(control)] = text;
    // The whole text replaces the lines still waiting for their frame.
    if (auto it = pending_.find(control); it != pending_.end()) it->second.appended.clear();
    list->setPlainText(ToDisplayText(text));
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    // Kept apart from texts_ because the user may type over it; Text() compares it with the box
    // before using it.
    edit_texts_[std::string(control)] = text;
    edit->setText(ToQString(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(ToQString(text));
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(ToQString(text));
  }
}

// The recorded text wins over the widget, because the widget may lag by a frame and has its line
// breaks converted. Controls without a record are read from the widget; a control that has no text
// gives an empty string.
std::string WidgetControls::Text(std::string_view control) {
  QWidget* widget = Control(control);
  if (auto it = texts_.find(control); it != texts_.end()) return it->second;
  if (auto* list = qobject_cast<QPlainTextEdit*>(widget)) return list->toPlainText().toStdString();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    // A path that is not valid UTF-8 shows with replacement characters; while the user has not
    // changed it, the program gets back the bytes it set.
    if (auto set = edit_texts_.find(control);
        set != edit_texts_.end() && ToQString(set->second) == edit->text()) {
      return set->second;
    }
    return edit->text().toStdString();
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title().toStdString();
  return std::string();
}

void WidgetControls::SetEnabled(std::string_view control, bool enabled) {
  if (QWidget* widget = Control(control)) widget->setEnabled(enabled);
}

void WidgetControls::SetVisible(std::string_view control, bool visible) {
  if (QWidget* widget = Control(control)) widget->setVisible(visible);
}

void WidgetControls::BringToFront(std::string_view control) {
  if (QWidget* widget = Control(control)) widget->raise();
}

void WidgetControls::SetFocus(std::string_view control) {
  if (QWidget* widget = Control(control)) widget->setFocus(Qt::OtherFocusReason);
}

// Works on a copy of the current font so that face, weight and style stay the same.
void WidgetControls::SetFontPoints(std::string_view control, double points) {
  if (QWidget* widget = Control(control)) {
    QFont font = widget->font();
    font.setPointSizeF(points);
    widget->setFont(font);
  }
}

void WidgetControls::SetPicture(std::string_view control, const std::string& encoded) {
  auto* image = qobject_cast<QLabel*>(Control(control));
  if (image == nullptr) return;
  QImage picture;
  const auto* data = reinterpret_cast<const uchar*>(encoded.data());
  // Data that does not load as a PNG, empty data included, leaves the present picture in place.
  if (!picture.loadFromData(data, static_cast<int>(encoded.size()), "PNG") || picture.isNull()) {
    return;
  }
  image->setPixmap(QPixmap::fromImage(picture));
}

// Takes effect at once even for a bar whose values are deferred, so a waiting value meets the
// newest maximum when its frame comes.
void WidgetControls::SetMaximum(std::string_view control, int maximum) {
  if (auto* bar = qobject_cast<QProgressBar*>(Control(control))) bar->setMaximum(maximum);
}

void WidgetControls::SetValue(std::string_view control, int value) {
  auto* bar = qobject_cast<QProgressBar*>(Control(control));
  if (bar == nullptr) return;
  if (Deferred(control)) {
    // A later value overwrites the waiting one: after 10, 11 and 12 within one frame, the bar is
    // set once, to 12.
    Defer(control).value = value;
  } else {
    bar->setValue(value);
  }
}

// Adds to the end of a list, in the record first and then in the widget or the pending frame. Each
// piece has its line breaks converted by itself, so a CR LF must arrive in one call; split over
// two, it would show as two breaks.
void WidgetControls::AppendText(std::string_view control, const std::string& text) {
  auto* list = qobject_cast<QPlainTextEdit*>(Control(control));
  if (list == nullptr) {
    ControlSurface::AppendText(control, text);
    return;
  }
  // Appending at the end keeps the cost of a line independent of the list's length.
  texts_[std::string(control)] += text;
  if (Deferred(control)) {
    Defer(control).appended += ToDisplayText(text);
    return;
  }
  // textCursor() returns a copy, so moving it to the end does not scroll the list;
  // MoveCaretToEnd() does that.
  QTextCursor cursor = list->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(ToDisplayText(text));
}

// In a deferred list the move waits with the lines of its frame, so many appended lines cost one
// scroll instead of one each.
void WidgetControls::MoveCaretToEnd(std::string_view control) {
  auto* list = qobject_cast<QPlainTextEdit*>(Control(control));
  if (list == nullptr) return;
  if (Deferred(control)) {
    Defer(control).caret_to_end = true;
    return;
  }
  list->moveCursor(QTextCursor::End);
  list->ensureCursorVisible();
}

// Converts the text before the position and takes its length as the widget's position. In "ab", CR
// LF, "cd", position 4 gives "ab" and one break, so the caret goes to 3, just before the "c". A
// two-byte UTF-8 letter likewise counts as one character. A position past the end is cut to the
// end.
void WidgetControls::SetCaret(std::string_view control, size_t position) {
  auto* list = qobject_cast<QPlainTextEdit*>(Control(control));
  if (list == nullptr) return;
  // The position counts in the whole text, lines kept back included.
  ShowPending();
  std::string text = Text(control);
  // The position counts bytes of the program's text; the widget counts characters of the shown
  // text, whose line breaks are one character each.
  int shown =
      static_cast<int>(ToDisplayText(text.substr(0, std::min(position, text.size()))).size());
  QTextCursor cursor = list->textCursor();
  cursor.setPosition(shown);
  list->setTextCursor(cursor);
  list->ensureCursorVisible();
}

// A name that is not a check box reads as unchecked; the partly checked state is reported as
// grayed.
CheckState WidgetControls::Check(std::string_view control) {
  auto* box = qobject_cast<QCheckBox*>(Control(control));
  if (box == nullptr) return CheckState::kUnchecked;
  switch (box->checkState()) {
    case Qt::Checked:
      return CheckState::kChecked;
    case Qt::PartiallyChecked:
      return CheckState::kGrayed;
    case Qt::Unchecked:
      break;
  }
  return CheckState::kUnchecked;
}

}  // namespace actualiza
