// actualiza-screenshots: renders the installer's windows, as the program builds them, into PNG
// files for the documentation:
//
//   QT_QPA_PLATFORM=offscreen actualiza-screenshots DIRECTORY
//
// The progress and finish pages come from a real update run over a package made for the
// purpose, into a temporary directory that is removed afterwards.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/file_system.h"
#include "platform/removable_drive.h"
#include "ui/control_names.h"
#include "ui/qt/frm_message_dialog.h"
#include "ui/qt/presentacion_window.h"
#include "ui/qt/qt_dialog_services.h"
#include "ui/qt/ubicacion_window.h"
#include "update/procesa.h"

namespace actualiza {
namespace {

constexpr char kSystem[] = "Inventario";
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// The toolkit's dialogs, except that the run's event pumps can take a picture of the window.
class PicturingDialogs final : public DialogServices {
 public:
  Answer ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                        const std::optional<std::string>& title) override {
    return dialogs_.ShowMessageBox(text, icon, buttons, title);
  }
  void PumpEvents() override {
    dialogs_.PumpEvents();
    if (++pumps_ == picture_at_pump && window != nullptr) {
      // The window shows the run's progress at its next frame; the picture is of that frame.
      window->ShowPending();
      picture = window->grab().toImage();
    }
  }
  std::string BrowseForFolder(const std::string& title) override {
    return dialogs_.BrowseForFolder(title);
  }
  [[noreturn]] void EndProgram(ExitStatus status) override { dialogs_.EndProgram(status); }

  UbicacionWindow* window = nullptr;
  int picture_at_pump = 0;
  QImage picture;

 private:
  QtDialogServices dialogs_;
  int pumps_ = 0;
};

class Renderer {
 public:
  explicit Renderer(const std::string& directory) : directory_(directory) {}

  bool Save(const QImage& image, const char* name) {
    const std::string path = directory_ + "/" + name;
    if (image.isNull() || !image.save(QString::fromStdString(path), "PNG")) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      ok_ = false;
      return false;
    }
    std::printf("%s (%dx%d)\n", path.c_str(), image.width(), image.height());
    return true;
  }
  bool ok() const { return ok_; }

 private:
  std::string directory_;
  bool ok_ = true;
};

// The image of the modal box that opens next, taken once it is shown; the box is then closed
// with its escape answer.
void PictureNextBox(QImage& picture) {
  QTimer::singleShot(200, [&picture] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      picture = box->grab().toImage();
      box->close();
    }
  });
}

int Render(const std::string& directory) {
  Renderer out(directory);
  PicturingDialogs dialogs;

  // A package of version 1.1 and a directory holding version 1.0.
  // A short fixed path reads better in the pictures and keeps them the same from run to run; it
  // is used only when nothing is there already.
  QTemporaryDir work;
  QString fixed = QDir::tempPath() + "/inventario";
  QDir made(fixed);
  const bool own = !made.exists() && QDir().mkpath(fixed);
  if (!own && !work.isValid()) return 1;
  const std::string base = own ? fixed.toStdString() : work.path().toStdString();
  struct Cleanup {
    QDir dir;
    bool own;
    ~Cleanup() {
      if (own) dir.removeRecursively();
    }
  } cleanup{made, own};
  const std::string target = base + "/instalacion";
  std::filesystem::create_directory(target);
  for (const char* name : {"inventario", "calculos.lib", "licencia.txt"}) {
    std::ofstream(target + "/" + name) << "version 1.0\n";
  }
  FixtureOptions options;
  options.system_name = kSystem;
  options.directory = "/opt/inventario";
  std::vector<FixtureFile> files;
  for (const char* name : {"inventario", "calculos.lib", "exportar.lib", "licencia.txt",
                           "informes.lib", "ayuda.txt"}) {
    files.push_back(FixtureFile{name, std::string("version 1.1 of ") + name + "\n"});
  }
  Result<Fixture> package = MakeFixture(base, files, options);
  if (!package.ok()) {
    std::fprintf(stderr, "could not make the package: %s\n", package.error().description.c_str());
    return 1;
  }

  UpdateState state;
  state.SystemName = kSystem;
  state.TargetDir = target;
  state.ProgramFile = "inventario";
  state.PackageStamp = package->stamp;
  state.ExeBasePath = package->base_path;
  state.ProgramPath = package->program_path;
  state.FirstRecordPos = package->first_record_pos;
  state.FileCount = static_cast<int16_t>(files.size());
  state.FileTable = FileTable(state.FileCount);
  for (size_t i = 0; i < files.size(); ++i) {
    FileEntry& entry = state.FileTable[static_cast<int>(i) + 1];
    entry.Name = files[i].name;
    entry.PackageDate = files[i].date;
  }

  const std::string title = std::string("Actualizaci\xC3\xB3n de ") + kSystem;
  PresentacionWindow backdrop(dialogs);
  backdrop.behaviour().SetTitleLabels(title);
  backdrop.behaviour().SetCaption(title);
  backdrop.resize(kScreenWidth, kScreenHeight);
  backdrop.show();
  QApplication::processEvents();
  backdrop.PaintBackdrop();
  QImage screen = backdrop.grab().toImage();
  out.Save(screen, "presentacion.png");

  MountedMedia drive(SystemFileSystem(), {});
  UbicacionWindow window(
      state, dialogs, SystemFileSystem(),
      [&](ProgressView& view) -> Result<RunResult> {
        RunServices services{SystemFileSystem(), dialogs, view, drive};
        // A file a group: the list then shows each file as it takes its name, as a long run
        // shows it group by group, where a run this short would show its lines only at its end.
        services.group_limits.files = 1;
        return Procesa(state, services);
      },
      &backdrop);
  dialogs.window = &window;
  // The run pumps at its start, before the first record and after each installed one: the
  // fifth pump falls after the third file.
  dialogs.picture_at_pump = 5;
  if (!window.behaviour().Load().ok()) return 1;
  window.show();
  QApplication::processEvents();
  QImage welcome = window.grab().toImage();
  out.Save(welcome, "ubicacion_bienvenida.png");

  // The same page with the publisher's own web address and logo, as a package may give them.
  {
    UpdateState branded = state;
    branded.PublisherAddress = "https://inventario.example";
    std::ifstream logo("examples/inventario/logo.png", std::ios::binary);
    branded.PublisherLogo.assign(std::istreambuf_iterator<char>(logo), {});
    UbicacionWindow publisher(
        branded, dialogs, SystemFileSystem(),
        [](ProgressView&) -> Result<RunResult> { return MakeError(OwnError::kInvalidArgument); },
        &backdrop);
    if (!publisher.behaviour().Load().ok()) return 1;
    publisher.show();
    QApplication::processEvents();
    out.Save(publisher.grab().toImage(), "ubicacion_publicador.png");
    publisher.hide();
  }

  // The screen as the user sees it: the window centred over the backdrop.
  QPainter painter(&screen);
  painter.drawImage((screen.width() - welcome.width()) / 2,
                    (screen.height() - welcome.height()) / 2, welcome);
  painter.end();
  out.Save(screen, "pantalla.png");

  // "Cambiar Directorio" leads nowhere here; a directory without the program brings a box.
  QImage box;
  PictureNextBox(box);
  window.SetText("Destino", base);
  window.behaviour().Aceptar();
  out.Save(box, "mensaje_no_instalado.png");
  window.SetText("Destino", target);

  // Pressed as the user presses it: the window shows the run's last state when the press
  // returns.
  qobject_cast<QAbstractButton*>(window.Control(control::kAceptar))->click();
  out.Save(dialogs.picture, "ubicacion_progreso.png");
  QApplication::processEvents();
  out.Save(window.grab().toImage(), "ubicacion_final.png");

  FrmMessageDialog question(dialogs, nullptr);
  QImage asked;
  QTimer::singleShot(200, [&] {
    asked = question.grab().toImage();
    question.behaviour().Command1Click(0);
  });
  question.behaviour().Doit(kSystem);
  out.Save(asked, "frm_message.png");

  // The same question with the publisher's own logo, which start-up gives it as it gives the
  // location window.
  {
    std::ifstream logo("examples/inventario/logo.png", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(logo), {}};
    FrmMessageDialog branded(dialogs, nullptr);
    branded.behaviour().ShowLogo(bytes);
    QTimer::singleShot(200, [&] {
      asked = branded.grab().toImage();
      branded.behaviour().Command1Click(0);
    });
    branded.behaviour().Doit(kSystem);
    out.Save(asked, "frm_message_publicador.png");
  }

  return out.ok() ? 0 : 1;
}

}  // namespace
}  // namespace actualiza

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  QDir().mkpath(QString::fromLocal8Bit(argv[1]));
  return actualiza::Render(argv[1]);
}
