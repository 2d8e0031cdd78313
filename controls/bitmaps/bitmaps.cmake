# The picker bitmaps (NFC_*), made by make_bitmaps.py and committed, in the Qt
# resource system under ":/bitmaps/NAME.bmp".
#
# A resource object inside a static archive would be dropped by the linker
# (nothing references it), so the rcc object is handed on as an object file
# to every executable that links nfc_bitmaps: it registers its data itself.
find_package(Qt6 REQUIRED COMPONENTS Core)

qt_add_resources(_nfc_bitmaps_rcc "${CMAKE_CURRENT_LIST_DIR}/nfc_bitmaps.qrc")
add_library(nfc_bitmaps_rcc OBJECT ${_nfc_bitmaps_rcc})
target_link_libraries(nfc_bitmaps_rcc PRIVATE Qt6::Core)

add_library(nfc_bitmaps STATIC $<TARGET_OBJECTS:nfc_bitmaps_rcc>)
target_link_libraries(nfc_bitmaps INTERFACE $<TARGET_OBJECTS:nfc_bitmaps_rcc> Qt6::Core)
