// The application's page: product name and the version of the host that
// serves it.
const app = document.getElementById('app');

const title = document.createElement('h1');
title.textContent = '栗汐选片';

const version = document.createElement('p');
version.className = 'version';
version.textContent = window.lumHost
  ? `版本 ${window.lumHost.version}`
  : '宿主未连接';

app.replaceChildren(title, version);
