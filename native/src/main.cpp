// The process entry: runs the application, which never returns.
#include "app/app.hpp"

int main() { quarvine::app::run(); }
