# Installing: the installer program and the packaging tool, stripped (a publisher packs the
# installed actualiza, and debug information would only make every download larger).
#
# On Linux, `cmake --install` puts both programs, and each program's manual page, copyright and
# changelog under the prefix; `cpack -G DEB` makes two Debian packages:
# "actualiza", the installer program (with Qt), and "empaqueta", the packaging tool, which needs
# no toolkit, so that a publisher's build machine packs without one. On Windows both programs go
# to the top of one zip, `cpack -G ZIP`.
include(GNUInstallDirs)

set(ACTUALIZA_PACKAGE_MAINTAINER "Equipo de actualiza <actualiza@example.org>" CACHE STRING
    "Maintainer of the Debian packages, as \"Name <address>\"; also the changelog's signer")
set(ACTUALIZA_PACKAGE_COPYRIGHT "2026 Equipo de actualiza" CACHE STRING
    "Copyright years and holder, for the packages' copyright file")
set(ACTUALIZA_PACKAGE_LICENSE "other" CACHE STRING
    "Short name of the licence, for the packages' copyright file")
set(ACTUALIZA_PACKAGE_LICENSE_TEXT "Todos los derechos reservados." CACHE STRING
    "Text of the licence, for the packages' copyright file")

if(WIN32)
  set(program_destination .)
else()
  set(program_destination ${CMAKE_INSTALL_BINDIR})
endif()

# Each program in the component of the same name.
set(installed_programs empaqueta)
if(TARGET actualiza)
  list(APPEND installed_programs actualiza)
endif()
foreach(program IN LISTS installed_programs)
  install(TARGETS ${program} RUNTIME DESTINATION ${program_destination} COMPONENT ${program})
  if(CMAKE_STRIP)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program_destination}/$<TARGET_FILE_NAME:${program}>\"
      COMMAND_ERROR_IS_FATAL ANY)" COMPONENT ${program})
  endif()
endforeach()

if(NOT WIN32)
  # The manual pages, the changelog and the copyright file, made when CMake runs (again whenever
  # one of their sources changes). Debian wants the first two compressed with gzip -9n: at the
  # highest level, without a name or a time, so the same sources give the same bytes.
  find_program(ACTUALIZA_GZIP gzip REQUIRED)
  set(shipping ${CMAKE_BINARY_DIR}/shipping)
  file(MAKE_DIRECTORY ${shipping})
  string(REGEX REPLACE "\n" "\n " license_text " ${ACTUALIZA_PACKAGE_LICENSE_TEXT}")
  string(REGEX REPLACE "\n \n" "\n .\n" ACTUALIZA_PACKAGE_LICENSE_TEXT_INDENTED "${license_text}")
  configure_file(packaging/deb/copyright.in ${shipping}/copyright @ONLY)
  configure_file(packaging/deb/changelog.in ${shipping}/changelog @ONLY)
  foreach(pair "docs/empaqueta.1:empaqueta.1.gz" "docs/actualiza.1:actualiza.1.gz"
               "${shipping}/changelog:changelog.gz")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 compressed)
    get_filename_component(source ${source} ABSOLUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    execute_process(COMMAND ${ACTUALIZA_GZIP} -9 -n -c ${source}
                    OUTPUT_FILE ${shipping}/${compressed} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  foreach(program IN LISTS installed_programs)
    install(FILES ${shipping}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${program})
    install(FILES ${shipping}/copyright ${shipping}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${program} COMPONENT ${program})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME actualiza)
set(CPACK_PACKAGE_VENDOR "actualiza")
set(CPACK_PACKAGE_CONTACT "${ACTUALIZA_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES OFF)  # stripped by the install rules above
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Instalador de actualizaciones autoextraíble (actualiza) y su empaquetador (empaqueta)")
  set(CPACK_PACKAGE_FILE_NAME "actualiza-${PROJECT_VERSION}-windows-x64")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  # Each package's description starts with its own synopsis line; a package-wide summary would be
  # put before it.
  set(CPACK_COMPONENTS_ALL ${installed_programs})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies (zlib, libcrypto, Qt for the installer, ISA-L where used) are read from each
  # program's own imports.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_ACTUALIZA_PACKAGE_NAME actualiza)
  set(CPACK_DEBIAN_ACTUALIZA_DESCRIPTION
      "instalador de actualizaciones autoextraíble
El programa instalador: con un paquete de actualización detrás (hecho por
empaqueta), reemplaza en la carpeta de la aplicación cada archivo cuya
versión instalada difiere y lleva la cuenta en Versión.Dat. Sin paquete
no instala nada: es el programa que empaqueta copia.")
  set(CPACK_DEBIAN_EMPAQUETA_PACKAGE_NAME empaqueta)
  set(CPACK_DEBIAN_EMPAQUETA_PACKAGE_SUGGESTS actualiza)
  set(CPACK_DEBIAN_EMPAQUETA_DESCRIPTION
      "empaquetador de instaladores de actualizaciones
Hace un instalador de actualizaciones: copia el programa instalador
actualiza (o actualiza.exe para Windows) con los archivos de la aplicación
detrás, comprimidos, en uno o varios volúmenes; y revisa y lista los
instaladores hechos. No necesita entorno gráfico.")
endif()
include(CPack)
