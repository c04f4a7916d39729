#include "mainwindow/window/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "mainwindow/ErrorDisplay.h"
#include "mainwindow/window/ResultsView.h"
#include "platform/Codepage.h"

namespace marrowby {

namespace {

const QEvent::Type kEndRequestEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// How often a pending end request looks again whether the main loop is back at its own level.
constexpr int kEndRequestRetryMs = 50;
// How long after a window is shown its frame is looked at.
constexpr int kFrameSettleMs = 100;

QString FromCp1251(std::string_view bytes) {
  const std::u16string text = DecodeCp1251(bytes);
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

QFont FormFont() {
  QFont font(QStringList{QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

// Places a top-level window's outer frame in the middle of the primary screen (at its top left
// corner when the window is the larger).
void CentreOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const QSize outer = window.frameGeometry().size();
  window.move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
              area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

// The modal dialog of the start-up checks: its text wraps within half the screen's width, and it
// sits in the middle of the screen.
class CheckDialog final : public QDialog {
 public:
  explicit CheckDialog(const QString& text) {
    setWindowTitle(QString::fromLatin1(kCheckDialogCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* icon = new QLabel(this);
    const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(icon_size));
    icon->setAlignment(Qt::AlignTop);

    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int limit = std::max(
        icon_size, (screen != nullptr ? screen->geometry().width() : 800) / 2 - icon_size - 40);
    int natural = 0;
    for (const auto& line : text.split(QLatin1Char('\n'))) {
      natural = std::max(natural, label->fontMetrics().horizontalAdvance(line));
    }
    label->setMinimumWidth(std::min(natural + 2, limit));
    label->setMaximumWidth(limit);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(label, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Placed by the program, the dialog is not placed again by the toolkit, whose guess at a
    // frame not yet known would put it off the middle.
    adjustSize();
    CentreOnScreen(*this);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    CentreOnScreen(*this);  // the size is final only now
    // A window manager adds its frame once the dialog is mapped: centre the framed dialog again.
    QTimer::singleShot(kFrameSettleMs, this, [this] {
      if (frameGeometry().size() != size()) CentreOnScreen(*this);
    });
  }
};

}  // namespace

QString MessageBoxText(std::string_view text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString shown = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (utf8.hasError()) shown = FromCp1251(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

void ShowLastResortBox(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kLastResortCaption),
                  MessageBoxText(text), QMessageBox::Ok);
  box.exec();
}

Tfrm_Main::Tfrm_Main(std::string application_title) : title_(std::move(application_title)) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Marrowby by ") + QString::fromLatin1(kPublisherAddress));
  const QFont font = FormFont();
  setFont(font);
  text_height_ = QFontMetrics(font).height();
  setFixedSize(Scaled(850), Scaled(459));

  btn_Go = new QPushButton(QStringLiteral("Go"), this);
  btn_Go->setGeometry(Scaled(8), Scaled(8), Scaled(75), Scaled(25));
  connect(btn_Go, &QPushButton::clicked, this, [this] { ClickGo(*this); });

  mem_Results = new ResultsView(this);
  mem_Results->setGeometry(Scaled(8), Scaled(56), Scaled(833), Scaled(393));
  mem_Results->setFont(font);
  mem_Results->ShowLines(&lines_);

  Label1 = new QLabel(QStringLiteral("Results:"), this);
  // The stored width fits the caption in the stored font; another font may need more room.
  Label1->setGeometry(Scaled(8), Scaled(40), std::max(Scaled(38), Label1->sizeHint().width()),
                      Scaled(13));

  QWidget::setTabOrder(btn_Go, mem_Results);
  btn_Go->setFocus();
}

Tfrm_Main::~Tfrm_Main() = default;

int ScaledToTextHeight(int stored, int text_height) {
  return (stored * text_height + kStoredTextHeight / 2) / kStoredTextHeight;
}

int Tfrm_Main::Scaled(int stored) const {
  return ScaledToTextHeight(stored, text_height_);
}

const LogLines& Tfrm_Main::ResultsLines() {
  if (mem_Results->Edited()) {
    // The view holds only the lines the user edited, already as bytes: the text the program set
    // stays byte for byte.
    lines_.SetText(mem_Results->Bytes());
    mem_Results->EditsTaken(&lines_);
  }
  return lines_;
}

void Tfrm_Main::SetResultsText(std::string text) {
  const bool changed = lines_.SetText(std::move(text));
  // An unedited view showing the same text keeps its scroll position, caret and undo.
  if (changed || mem_Results->Edited()) mem_Results->ShowLines(&lines_);
}

void Tfrm_Main::LoadResultsFile(const std::string& path) {
  lines_.LoadFromFile(path);
  mem_Results->ShowLines(&lines_);
}

std::string Tfrm_Main::PostFormBody(const std::string& url, FormBody& body) {
  IdHTTP.SetHttpsTrust(State().HttpsCA);
  return IdHTTP.PostFormBody(url, body);
}

void Tfrm_Main::ShowCheckDialog(const std::string& text) {
  CheckDialog dialog(MessageBoxText(text));
  dialog.exec();
}

void Tfrm_Main::ShowErrorBox(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, MessageBoxText(title_), MessageBoxText(text),
                  QMessageBox::Ok);
  box.exec();
}

void Tfrm_Main::PostEndRequest() noexcept {
  end_requested_ = true;
  QCoreApplication::postEvent(this, new QEvent(kEndRequestEvent));
}

void Tfrm_Main::TakeEndRequest() {
  // Before the main loop runs, ShowAndRun posts the request again.
  if (!loop_running_) return;
  // A message box runs a loop of its own: taking the request there would close the box unseen.
  if (QThread::currentThread()->loopLevel() > 1) {
    QTimer::singleShot(kEndRequestRetryMs, this, [this] { TakeEndRequest(); });
    return;
  }
  QCoreApplication::exit(0);
}

bool Tfrm_Main::event(QEvent* event) {
  if (event->type() == kEndRequestEvent) {
    TakeEndRequest();
    return true;
  }
  return QWidget::event(event);
}

void Tfrm_Main::closeEvent(QCloseEvent* event) {
  event->accept();
  PostEndRequest();
}

int Tfrm_Main::ShowAndRun() {
  CentreOnScreen(*this);
  show();
  loop_running_ = true;
  if (end_requested_) QCoreApplication::postEvent(this, new QEvent(kEndRequestEvent));
  const int code = QApplication::exec();
  loop_running_ = false;
  return code;
}

}  // namespace marrowby
