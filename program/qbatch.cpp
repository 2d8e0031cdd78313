// Quillbatch: shrinks the Word documents of a directory in place.
#include <memory>

#include "platform/ui/application.h"
#include "program/TForm1.h"

int main(int argc, char** argv) {
  ui::Application application(argc, argv);
  application.SetTitle("Quillbatch 2.0");
  auto form = std::make_unique<TForm1>();
  form->show();
  application.Run();
  return 0;
}
