# TESMO_QT_PRIVATE: the RTF builder writes runs and paragraph ends straight into Qt's document
# store (QTextDocumentPrivate, qtextdocument_p.h) instead of going through QTextCursor. Qt's
# private headers follow Qt's exact version and come in a package of their own (Debian:
# qt6-base-private-dev), so the option is on by default only where the Qt in use has them and
# the builder's calls build against them; off, nothing includes a private header.

# Qt 6.9 and later make the private modules packages of their own; earlier ones define the
# target with the public module, whether its headers are installed or not.
if(NOT TARGET Qt6::GuiPrivate)
  find_package(Qt6 ${Qt6_VERSION} EXACT QUIET COMPONENTS GuiPrivate)
endif()

set(_tesmo_qt_private_usable OFF)
if(TARGET Qt6::GuiPrivate)
  get_target_property(_tesmo_private_dirs Qt6::GuiPrivate INTERFACE_INCLUDE_DIRECTORIES)
  find_file(_tesmo_qtextdocument_p private/qtextdocument_p.h
            PATHS ${_tesmo_private_dirs} NO_DEFAULT_PATH NO_CACHE)
  if(_tesmo_qtextdocument_p)
    # The headers are there: do the store's calls the builder makes build against them?
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LIBRARIES Qt6::GuiPrivate)
    set(CMAKE_REQUIRED_FLAGS -fPIC)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles([=[
#include <QTextDocument>
#include <private/qtextdocument_p.h>
int main()
{
  QTextDocument document;
  QTextDocumentPrivate *store = QTextDocumentPrivate::get(&document);
  const int block = store->formatCollection()->indexForFormat(QTextBlockFormat());
  const int text = store->formatCollection()->indexForFormat(QTextCharFormat());
  store->insert(0, QStringLiteral("a"), text);
  store->insertBlock(1, block, text);
  return 0;
}
]=] TESMO_QT_PRIVATE_BUILDS)
    unset(CMAKE_REQUIRED_LIBRARIES)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_QUIET)
    set(_tesmo_qt_private_usable ${TESMO_QT_PRIVATE_BUILDS})
  endif()
endif()

option(TESMO_QT_PRIVATE "Let the RTF builder write into Qt's document store through Qt's private headers"
       ${_tesmo_qt_private_usable})
if(TESMO_QT_PRIVATE AND NOT _tesmo_qt_private_usable)
  message(FATAL_ERROR "TESMO_QT_PRIVATE needs the private headers of Qt ${Qt6_VERSION} "
                      "(Debian: qt6-base-private-dev); configure with -DTESMO_QT_PRIVATE=OFF to build without them")
endif()
if(TESMO_QT_PRIVATE)
  message(STATUS "RTF builder: Qt ${Qt6_VERSION}'s document store, through its private headers")
else()
  message(STATUS "RTF builder: Qt's public API only (TESMO_QT_PRIVATE off)")
endif()
