// What a failure means to a person and what to do next. The host's and the
// system's texts stay as they are (they are shown as the detail); this only
// puts a Chinese explanation with the next step in front of them.

const EXPLANATIONS = [
  [/original\/.*HTTP 404\b/, '照片服务端上没有这张照片的原图：它可能已被移走，或还没有上传完'],
  [/HTTP 404\b/, '照片服务端上没有这个订单行：请核对订单号和订单行号'],
  [/HTTP 40[13]\b/, '照片服务端拒绝了令牌：请在“连接设置”里检查令牌'],
  [/HTTP 5\d\d\b/, '照片服务端内部出错：请稍后重试，或请服务端管理员查看它的日志'],
  [/connection refused|couldn't connect|failed to connect/i,
    '连接被拒绝：这个地址上没有运行照片服务端。请确认它已启动，并在“连接设置”里检查地址和端口'],
  [/timed out|timeout was reached|超时/i, '连接超时：照片服务端没有应答。请检查网络，并确认地址正确'],
  [/could not resolve host/i, '找不到这个主机名：请在“连接设置”里检查地址'],
  [/no route to host|network is unreachable/i, '网络不通：请检查本机的网络连接'],
  [/no such file or directory/i, '文件或文件夹不存在：它可能已被移走或删除'],
  [/permission denied|operation not permitted/i, '没有权限：请换一个文件夹，或检查它的权限'],
  [/read-only file system/i, '磁盘是只读的：请换一个文件夹'],
  [/not a directory/i, '路径中有一个同名的文件挡住了文件夹：请换一个文件夹'],
];

// The explanation of `message`, or '' when it needs none: a message in
// Chinese that names no system error already says what happened.
export function explainError(message) {
  const text = String(message || '');
  const found = EXPLANATIONS.find(([pattern]) => pattern.test(text));
  return found ? found[1] : '';
}

// `message` as a person reads it: the explanation first, the original as
// the detail; `subject` (a path, an order line) says what it happened to.
export function readableError(message, subject = '') {
  const text = String(message || '');
  const about = subject && !text.includes(subject) ? `（${subject}）` : '';
  const explanation = explainError(text);
  return explanation ? `${explanation}${about}。详情：${text}` : `${text}${about}`;
}

// What the connection check's answer (a cache status of a line that cannot
// exist) says of the server and the token.
export function tokenCheckText(status) {
  const error = status && status.serverError;
  if (!error || /HTTP 404\b/.test(error)) return '照片服务端已应答，令牌有效';
  if (/HTTP 40[13]\b/.test(error)) return '照片服务端已应答，但拒绝了令牌：请检查上面的令牌';
  return readableError(error);
}
