# Installs one of the hosting examples, run at install time by the install
# rule in hosting/CMakeLists.txt. The examples name the programs by the
# Debian package's paths, /usr/bin/...; each installation gets them with its
# own folder of programs instead (/usr/local/bin after a plain
# `cmake --install`), so that an example copied into place runs what is
# installed. Set by the rule: example (the source file), folder (where it
# goes, under the prefix) and bindir (the programs' folder, under the prefix).
file(READ "${example}" text)
string(REPLACE "/usr/bin/" "${CMAKE_INSTALL_PREFIX}/${bindir}/" text "${text}")
get_filename_component(name "${example}" NAME)
set(installed "${CMAKE_INSTALL_PREFIX}/${folder}/${name}")
message(STATUS "Installing: $ENV{DESTDIR}${installed}")
file(WRITE "$ENV{DESTDIR}${installed}" "${text}")
file(CHMOD "$ENV{DESTDIR}${installed}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}")
