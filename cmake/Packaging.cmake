# The Debian package a studio installs (scripts/package.sh): the component
# "application" only. The developer tools (lum-host, lum-smoke-report, the
# photo-server stand-in) are for building and testing the product, not for
# the studio's machines, and are left out.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE LUM_PACKAGE_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT LUM_PACKAGE_ARCH)
  set(LUM_PACKAGE_ARCH unknown)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lum-selection)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "栗汐")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "照相馆选片客户端")
# Below the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "照相馆的工作人员用栗汐选片打开客户订单，浏览订单各行的照片，
挑出客户要的照片，连同选片明细导出到文件夹。")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL application)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(LUM_PACKAGE_FILE
    ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${LUM_PACKAGE_ARCH}.deb)

set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${LUM_PACKAGE_ARCH})
set(CPACK_DEBIAN_APPLICATION_PACKAGE_NAME ${CPACK_PACKAGE_NAME})
set(CPACK_DEBIAN_APPLICATION_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "栗汐 <support@lumixi.example.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LUM_PRODUCT_URL})
# The libraries come from the binary; the programs it runs cannot.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, iputils-ping")
include(CPack)
