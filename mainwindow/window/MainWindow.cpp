#include "mainwindow/window/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>
#include <QStyle>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "mainwindow/ErrorDisplay.h"
#include "platform/Codepage.h"

namespace marrowby {

namespace {

const QEvent::Type kEndRequestEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// How often a pending end request looks again whether the main loop is back at its own level.
constexpr int kEndRequestRetryMs = 50;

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

// The modal dialog of the start-up checks: its text wraps within half the screen's width.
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

  mem_Results = new QPlainTextEdit(this);
  mem_Results->setGeometry(Scaled(8), Scaled(56), Scaled(833), Scaled(393));
  mem_Results->setFont(font);
  mem_Results->setLineWrapMode(QPlainTextEdit::NoWrap);
  mem_Results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mem_Results->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mem_Results->setTabChangesFocus(true);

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
  QTextDocument* document = mem_Results->document();
  if (document->isModified()) {
    // Only what the user edited is encoded back: text the program set stays byte for byte.
    const QString raw = document->toRawText();
    std::u16string text;
    text.reserve(static_cast<std::size_t>(raw.size()));
    for (const QChar c : raw) {
      if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
        text += u"\r\n";
      } else {
        text += c.unicode();
      }
    }
    lines_.SetText(EncodeCp1251(text));
    document->setModified(false);
  }
  return lines_;
}

void Tfrm_Main::SetResultsText(std::string text) {
  const bool changed = lines_.SetText(std::move(text));
  // An unedited view showing the same text keeps its scroll position, caret and undo.
  if (changed || mem_Results->document()->isModified()) ShowLines();
}

void Tfrm_Main::LoadResultsFile(const std::string& path) {
  lines_.LoadFromFile(path);
  ShowLines();
}

void Tfrm_Main::ShowLines() {
  QString shown = FromCp1251(lines_.Text());
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  mem_Results->setPlainText(shown);
  mem_Results->document()->setModified(false);
}

std::string Tfrm_Main::PostFormBody(const std::string& url, FormBody& body) {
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
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
         area.y() + std::max(0, (area.height() - outer.height()) / 2));
  }
  show();
  loop_running_ = true;
  if (end_requested_) QCoreApplication::postEvent(this, new QEvent(kEndRequestEvent));
  const int code = QApplication::exec();
  loop_running_ = false;
  return code;
}

}  // namespace marrowby
