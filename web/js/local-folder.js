import { el } from './dom.js';
import { call, errorText, hasHost } from './host.js';
import { ImageLoader, imageSource } from './image-loader.js';
import { reportError } from './notices.js';
import { formatSize, sortListing } from './photos.js';
import { openViewer } from './viewer.js';

// Local folders: pick one, browse its sub-folders and look at its photos,
// RAW files included.
const view = el('div', { className: 'local-folder', id: 'local-view' });
const loader = new ImageLoader();
const state = { root: '', path: '', listing: null, loading: false };

function parentOf(path) {
  const trimmed = path.replace(/\/+$/, '');
  const slash = trimmed.lastIndexOf('/');
  return slash > 0 ? trimmed.slice(0, slash) : '/';
}

function baseName(path) {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1) || trimmed || '/';
}

async function pickFolder() {
  try {
    const chosen = await call('open_panel', { mode: 'directory' });
    if (chosen.length === 0) return;
    state.root = chosen[0];
    await openFolder(chosen[0]);
  } catch (error) {
    reportError(error, '选择文件夹失败');
  }
}

async function openFolder(path) {
  Object.assign(state, { path, listing: null, loading: true });
  render();
  try {
    state.listing = sortListing(await call('list_directory', { path }));
  } catch (error) {
    state.listing = null;
    reportError(error, `读取文件夹失败（${path}）`);
  }
  state.loading = false;
  render();
}

// The folders from the picked one down to the one shown, each a link back.
function breadcrumbs() {
  const trail = [];
  for (let path = state.path; ; path = parentOf(path)) {
    trail.unshift(path);
    if (path === state.root || path === '/' || !path.startsWith(state.root)) break;
  }
  const crumbs = el('nav', { className: 'crumbs', ariaLabel: '文件夹位置' });
  trail.forEach((path, index) => {
    if (index > 0) crumbs.append(el('span', { className: 'separator', textContent: '›' }));
    const current = index === trail.length - 1;
    crumbs.append(el('button', {
      type: 'button', className: 'crumb', textContent: index === 0 ? path : baseName(path),
      title: path, disabled: current, onclick: () => openFolder(path),
    }));
  });
  return crumbs;
}

function summary({ folders, photos, others }) {
  const parts = [`${photos.length} 张照片`];
  if (folders.length) parts.push(`${folders.length} 个文件夹`);
  if (others) parts.push(`另有 ${others} 个其他文件`);
  return el('p', { className: 'summary', textContent: parts.join(' · ') });
}

function folderTile(folder) {
  return el('button', { type: 'button', className: 'tile folder', title: folder.path, onclick: () => openFolder(folder.path) },
    el('span', { className: 'folder-icon', ariaHidden: 'true' }),
    el('span', { className: 'tile-name', textContent: folder.name }));
}

function showPhoto(photos, index) {
  openViewer({
    photos,
    index,
    source: (photo) => imageSource(photo, true),
    name: (photo) => photo.name,
    // RAW previews are made on demand: one ahead is enough.
    ahead: 1,
  });
}

function photoTile(photo, index, photos) {
  const frame = el('span', { className: 'thumb loading' });
  const tile = el('button', { type: 'button', className: 'tile photo', title: photo.path, onclick: () => showPhoto(photos, index) },
    frame,
    el('span', { className: 'tile-name', textContent: photo.name }),
    el('span', { className: 'tile-meta', textContent: [photo.kind === 'preview' ? 'RAW' : '', formatSize(photo.size)].filter(Boolean).join(' · ') }));
  loader.watch(tile, photo, (source) => {
    const image = el('img', { alt: '', decoding: 'async', src: source });
    image.onload = () => frame.classList.remove('loading');
    image.onerror = () => frame.replaceChildren(el('span', { className: 'thumb-error', textContent: '无法显示' }));
    frame.replaceChildren(image);
  }, (error) => {
    frame.classList.remove('loading');
    frame.replaceChildren(el('span', { className: 'thumb-error', textContent: '无法预览', title: errorText(error) }));
  });
  return tile;
}

function content() {
  if (!state.path) {
    return el('section', { className: 'empty' },
      el('h2', { textContent: hasHost ? '从一个文件夹开始' : '宿主未连接' }),
      el('p', { textContent: hasHost
        ? '选择存放照片的文件夹，即可浏览其中的照片和子文件夹，RAW 文件也能预览。'
        : '这个页面需要在栗汐选片应用中打开，才能读取本机的照片。' }),
      hasHost ? el('button', { className: 'primary', type: 'button', textContent: '选择文件夹…', onclick: pickFolder }) : null);
  }
  const section = el('section', { className: 'folder-view' },
    el('div', { className: 'row spread' }, breadcrumbs(),
      el('button', { className: 'secondary', type: 'button', textContent: '选择文件夹…', onclick: pickFolder })));
  if (state.loading) section.append(el('p', { className: 'summary', textContent: '正在读取文件夹…' }));
  if (state.listing) {
    const { folders, photos } = state.listing;
    section.append(summary(state.listing));
    if (folders.length + photos.length === 0) {
      section.append(el('p', { className: 'hint', textContent: '这个文件夹里没有照片。' }));
    } else {
      section.append(el('div', { className: 'grid' }, ...folders.map(folderTile), ...photos.map(photoTile)));
    }
  }
  return section;
}

function render() {
  loader.clear();
  view.replaceChildren(content());
}

export function localFolderView() {
  render();
  return { element: view };
}
